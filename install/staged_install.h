// The installation of a version's packages as one step that either
// completes or leaves the installed version as it was.
//
// Each package is extracted once, into a staging folder inside the brand
// folder (on the destination's volume, so that every later move is a
// rename); that extraction is its check. Only when every package is staged
// does the switch run: the old product folder moves aside whole, the staged
// files move into place (a file that is there already, as in the shared
// Models and PwrCabs folders, moves aside first), and the user's presets
// come over into the new product folder, the package's own presets over
// them. Every move is recorded before it is made (install_journal.h); a
// failure puts every move back, and what moved aside is removed only once
// the new version is complete. A program stopped at any moment leaves an
// attempt folder that recover_interrupted_install puts right.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Installs the downloaded zips (in their order: product, Models, PwrCabs)
// of the product into destination and deletes them. First puts right what
// an interrupted installation left there, then checks that the staged files
// fit the destination's free space, counting each file and folder as at
// least one block, and that no entry's path is longer than the file
// functions take. Throws InstallFailure, or another exception whose
// message is the reason, when the installation fails; the installed
// version, its presets and the shared files are then as before. Once stop
// is set, it fails before it moves anything.
void install_product_packages(const std::string& product, const std::vector<std::string>& zip_paths,
                              const std::string& destination, const std::atomic<bool>& stop);

// Refuses, before anything is downloaded, an installation of the product
// into destination that would meet a path longer than the file functions
// take, as far as that can be told before the packages are: the folders
// that the installation makes of its own, and the installed version's
// files where they go while it is replaced. The paths of the packages'
// entries are checked by install_product_packages, before it stages them.
// Throws InstallFailure with the reason.
void refuse_install_paths_too_long(const std::string& destination, const std::string& product);

// Puts right what an installation that was stopped left in destination's
// brand folder: a complete one's leftovers are removed, an incomplete one
// is put back as it was before it began. The holding folders of earlier
// versions are kept as they are, and so is an installation that another
// running copy of the program holds. Throws when something could not be put
// back.
void recover_interrupted_install(const std::string& destination);

// The space free to the user on the file system that holds folder; throws
// std::filesystem::filesystem_error when it cannot be queried.
uint64_t free_space(const std::string& folder);

// When set, free_space answers what the function answers: a full disk
// without filling one.
void set_free_space_override(uint64_t (*override)(const std::string& folder));

// The moments between the steps of an installation, for the function below.
enum class InstallMilestone {
    PackageStaged,         // after each package's extraction into the staging folder
    OldVersionSetAside,    // the old product folder has moved aside
    FileMovedIntoPlace,    // after each move of a staged file or folder into place
    PresetsBroughtOver,    // the user's presets are in the new product folder
    NewVersionComplete,    // recorded complete; the old files are not removed yet
    ReplacedFilesRemoved,  // the old files and the staging folder are gone; the record not yet
};

// Called at each milestone when set: it may throw, to fail the installation
// there, or wait, to have the program stopped there.
extern void (*install_milestone_hook)(InstallMilestone milestone);
