/*
 * Turns the chosen product and its versions into an InstallPlan, worked out once, and hands out
 * its parts in the packages' order: package_downloads gives what the download worker fetches and
 * zip_paths gives the zips that the installation then reads, so both walk the same list.
 */
#include "install_plan.h"

#include "layout.h"
#include "string_functions.h"

namespace {

PlannedPackage planned_package(const std::string& word, const std::string& kind, const std::string& version) {
    const PackageDownload download{package_address_folder(word, kind), package_zip_name(word, version, kind)};
    return {kind, version, download, downloaded_zip_path(download.zip_name)};
}

}  // namespace

InstallPlan plan_install(const std::string& product, const std::string& version, const std::string& models_version,
                         const std::string& pwrcabs_version) {
    const std::string word = first_word(product);
    // The product package always comes first; an empty Models or PwrCabs version leaves that
    // package out, so a plan holds one to three packages.
    InstallPlan plan{product, version, {planned_package(word, "product", version)}};
    if (!models_version.empty()) plan.packages.push_back(planned_package(word, "models", models_version));
    if (!pwrcabs_version.empty()) plan.packages.push_back(planned_package(word, "pwrcabs", pwrcabs_version));
    return plan;
}

bool versions_fit_file_names(const InstallPlan& plan) {
    for (const PlannedPackage& package : plan.packages) {
        // One unfit version refuses the whole plan.
        if (!version_fits_file_name(package.version)) return false;
    }
    return true;
}

std::vector<PackageDownload> package_downloads(const InstallPlan& plan) {
    std::vector<PackageDownload> downloads;
    for (const PlannedPackage& package : plan.packages) downloads.push_back(package.download);
    return downloads;
}

std::vector<std::string> zip_paths(const InstallPlan& plan) {
    std::vector<std::string> paths;
    for (const PlannedPackage& package : plan.packages) paths.push_back(package.zip_path);
    return paths;
}
