// The pieces of the local server behind dev_server.h.
#pragma once

#include <future>
#include <map>
#include <optional>
#include <string>

#include "dev_server.h"

// Every package and update file of the catalog: URL path -> zip bytes, each
// made when it is first asked for.
using FileMap = std::map<std::string, std::shared_future<std::string>>;
FileMap catalog_files(const DevCatalog& catalog);

// What the maker's script answers to the posted body; none for a script
// that the server does not have.
std::optional<std::string> script_reply(const DevCatalog& catalog, const std::string& script,
                                        const std::string& body);
