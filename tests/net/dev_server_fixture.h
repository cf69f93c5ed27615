// A test that talks to the local server over real HTTPS on the build's port,
// with a fresh home (and so a fresh Downloads folder) of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "transfer_options.h"

// A file of the build's certificate folder: "server.pem", "untrusted.key" ...
std::string certificate_file(const std::string& name);

// For a test that makes the server stall: while the object lives, a
// transfer that gets no byte for a second is abandoned. Everywhere else the
// program's own limit holds, so that a slow machine cannot pass for a stall
// (the server makes a catalog zip inside the request). A transfer takes the
// limit when it starts: end the object only after the worker has ended.
class ShortStallLimit {
public:
    ShortStallLimit();
    ~ShortStallLimit();
    ShortStallLimit(const ShortStallLimit&) = delete;
    ShortStallLimit& operator=(const ShortStallLimit&) = delete;

private:
    long saved_;
};

// While the object lives, the short requests take these limits in place of
// the program's own.
class ScopedRequestLimits {
public:
    explicit ScopedRequestLimits(const RequestLimits& limits);
    ~ScopedRequestLimits();
    ScopedRequestLimits(const ScopedRequestLimits&) = delete;
    ScopedRequestLimits& operator=(const ScopedRequestLimits&) = delete;

private:
    RequestLimits saved_;
};

class DevServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves again, with the certificate and key of that stem ("untrusted").
    void restart_with_certificate(const std::string& stem);

    std::filesystem::path downloads() const;

private:
    TempFolder home_;
    std::unique_ptr<ScopedEnv> home_env_;
};
