// The chosen version of a product as an installation takes it, worked out
// once, at the click that starts it: what the download worker fetches and
// the installation then reads, package by package.
#pragma once

#include <string>
#include <vector>

#include "downloads.h"

struct PlannedPackage {
    std::string kind;  // "product", "models" or "pwrcabs"
    std::string version;
    // Where the server keeps it, and its name there and in the Downloads folder.
    PackageDownload download;
    // Where the download leaves it.
    std::string zip_path;
};

struct InstallPlan {
    std::string product;
    std::string version;
    // In the order in which they are fetched and installed: the product
    // package, then the Models and the PwrCabs packages when their versions
    // are not empty.
    std::vector<PlannedPackage> packages;
};

InstallPlan plan_install(const std::string& product, const std::string& version, const std::string& models_version,
                         const std::string& pwrcabs_version);

// True when every package's version fits a file name.
bool versions_fit_file_names(const InstallPlan& plan);

// What the download worker fetches, and the zips that the installation reads, in their order.
std::vector<PackageDownload> package_downloads(const InstallPlan& plan);
std::vector<std::string> zip_paths(const InstallPlan& plan);
