#include "staged_install.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "extraction.h"
#include "install_failure.h"
#include "install_journal.h"
#include "layout.h"
#include "path_limits.h"
#include "platform.h"
#include "string_functions.h"

namespace fs = std::filesystem;

void (*install_milestone_hook)(InstallMilestone milestone) = nullptr;

namespace {

const std::string SEPARATOR(1, PATH_SEPARATOR);
const char PRESETS_FOLDER_NAME[] = "Presets";
const char STAGED_FOLDER_NAME[] = "staged";
const char ASIDE_FOLDER_NAME[] = "aside";
// The package's own presets wait here while the user's move into the new
// product folder.
const char PACKAGE_PRESETS_FOLDER_NAME[] = "package_presets";
const char JOURNAL_FILE_NAME[] = "journal";
const char EMPTY_PRODUCT_FOLDER_NAME[] = "product";

uint64_t (*free_space_override)(const std::string& folder) = nullptr;

void reach(InstallMilestone milestone) {
    if (install_milestone_hook) install_milestone_hook(milestone);
}

// Beside the journal's form for paths, so that both are found here.
using ::exists_without_following;

bool exists_without_following(const std::string& path) {
    return exists_without_following(narrow_to_path(path));
}

std::string without_separator(std::string path) {
    if (!path.empty() && path.back() == PATH_SEPARATOR) path.pop_back();
    return path;
}

// The names in a folder: also those that narrow text cannot hold, which a
// package may bring.
std::vector<fs::path> names_in(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

bool holds_a_file(const std::string& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(narrow_to_path(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_directory(error)) return true;
    }
    return bool(error) && error != std::errc::no_such_file_or_directory;
}

// One installation's folder in the brand folder: the staged files mirror
// the destination's layout; each file or folder moved aside has a numbered
// folder of its own.
struct Attempt {
    std::string destination;
    std::string folder;
    std::string staged() const { return folder + STAGED_FOLDER_NAME + SEPARATOR; }
    std::string aside() const { return folder + ASIDE_FOLDER_NAME + SEPARATOR; }
    std::string journal_path() const { return folder + JOURNAL_FILE_NAME; }
    // A path below the destination, as the journal records it.
    fs::path relative(const fs::path& path) const {
        return path.native().substr(narrow_to_path(destination).native().size());
    }
};

// Compared as the destination's file system compares names: without case.
bool is_attempt_folder(const std::string& name) {
    return lower_case(name).rfind(lower_case(INSTALL_ATTEMPT_FOLDER_PREFIX), 0) == 0;
}

// The name as narrow text when it is an attempt folder's; a name that
// narrow text cannot hold is none.
bool names_attempt_folder(const fs::path& name, std::string& narrow) {
    return path_to_narrow(name, narrow) && is_attempt_folder(narrow);
}

// The next attempt's folder: a fresh name, since an earlier attempt's
// folder may still wait for removal.
Attempt next_attempt(const std::string& destination) {
    const std::string brand = brand_folder(destination);
    for (unsigned number = 1;; ++number) {
        const std::string folder = brand + INSTALL_ATTEMPT_FOLDER_PREFIX + "Install" + std::to_string(number);
        if (!exists_without_following(folder)) return Attempt{destination, folder + SEPARATOR};
    }
}

void make_attempt_folders(const Attempt& attempt) {
    fs::create_directory(narrow_to_path(attempt.folder));
    fs::create_directory(narrow_to_path(attempt.staged()));
}

// Where the first file or folder set aside goes, with its own name added.
std::string first_aside_place(const Attempt& attempt) {
    return attempt.aside() + "1" + SEPARATOR;
}

// The moves of one switch, each recorded before it is made.
class Switch {
public:
    Switch(const Attempt& attempt) : attempt_(attempt), journal_(attempt.journal_path(), attempt.destination) {}

    InstallJournal& journal() { return journal_; }

    // A file that another program holds names the failure.
    void move(const fs::path& from, const fs::path& to) {
        try {
            journal_.move(attempt_.relative(from), attempt_.relative(to));
        } catch (const fs::filesystem_error&) {
            const fs::path in_use = find_file_in_use(from);
            if (!in_use.empty()) throw file_in_use(in_use);
            throw;
        }
    }

    // Each file or folder set aside gets a place of its own, which no
    // later move can take: putting back only ever finds its own file there.
    fs::path set_aside(const fs::path& path) {
        const fs::path place = narrow_to_path(attempt_.aside() + std::to_string(++set_aside_count_));
        fs::create_directories(place);
        const fs::path aside = place / path.filename();
        move(path, aside);
        return aside;
    }

    // Moves what the staged folder holds into the folder of the same place:
    // whole where nothing is in the way, file by file into folders that
    // exist, setting aside a file of the same name first.
    void move_into(const fs::path& staged_folder, const fs::path& folder) {
        for (const fs::path& name : names_in(staged_folder)) {
            const fs::path staged = staged_folder / name;
            const fs::path target = folder / name;
            const fs::file_status present = fs::symlink_status(target);
            const bool staged_folder_entry = fs::is_directory(fs::symlink_status(staged));
            if (!fs::exists(present)) {
                move(staged, target);
                reach(InstallMilestone::FileMovedIntoPlace);
            } else if (staged_folder_entry && fs::is_directory(present)) {
                move_into(staged, target);
            } else if (!staged_folder_entry && !fs::is_directory(present)) {
                set_aside(target);
                move(staged, target);
                reach(InstallMilestone::FileMovedIntoPlace);
            } else {
                throw name_not_allowed(path_to_utf8(attempt_.relative(target)));
            }
        }
    }

    // The user's presets become the new product folder's, and the package's
    // own presets go over them, as an extraction over a kept folder would.
    void bring_presets_over(const fs::path& old_product, const std::string& product) {
        const fs::path old_presets = old_product / PRESETS_FOLDER_NAME;
        const fs::path presets = narrow_to_path(product + PRESETS_FOLDER_NAME);
        if (!exists_without_following(old_presets)) return;
        if (!exists_without_following(presets)) return move(old_presets, presets);
        if (!fs::is_directory(fs::symlink_status(presets))) {
            throw name_not_allowed(path_to_utf8(attempt_.relative(presets)));
        }
        const fs::path package_presets = narrow_to_path(attempt_.folder + PACKAGE_PRESETS_FOLDER_NAME);
        move(presets, package_presets);
        move(old_presets, presets);
        move_into(package_presets, presets);
    }

private:
    const Attempt& attempt_;
    InstallJournal journal_;
    unsigned set_aside_count_ = 0;
};

void stage_packages(const Attempt& attempt, const std::vector<std::string>& zip_paths, const std::atomic<bool>& stop) {
    for (const std::string& zip : zip_paths) {
        if (stop.load()) throw InstallFailure(STOPPED_REASON);
        extract_package(zip, attempt.staged(), stop);
        reach(InstallMilestone::PackageStaged);
    }
}

// Every package before any is staged, from its directory alone, read once:
// a package writes into its product's folder and the shared Models and
// PwrCabs folders only (anything else would replace files of other
// products, their presets too, of the installation itself, or of other
// programs in the destination); no staged path passes the longest path (a
// staged path is longer than the installed one: the staging folder in the
// brand folder holds the destination's layout); and the volume has room
// for the staged files, the journal and a folder per level, all that the
// attempt adds at once, since everything else only moves.
void check_packages(const Attempt& attempt, const std::string& product, const std::vector<std::string>& zip_paths) {
    const std::vector<std::string> folders = {product_folder("", product), models_folder(""), pwrcabs_folder("")};
    const std::string volume = attempt.destination.empty() ? "." : attempt.destination;
    const uint64_t block = volume_space(volume).block_size;
    uint64_t needed = 4 * block;
    for (const std::string& zip : zip_paths) {
        const ZipDirectory directory = package_directory(zip);
        refuse_entries_outside(zip, directory, folders);
        refuse_entry_paths_too_long(directory, attempt.staged());
        needed = saturating_sum(needed, space_needed(directory, block));
    }
    const uint64_t available = free_space(volume);
    if (needed > available) throw not_enough_space(needed, available);
}

void switch_into_place(const Attempt& attempt, Switch& moves, const std::string& product_folder) {
    fs::path old_product;
    if (exists_without_following(product_folder)) {
        const fs::path product = narrow_to_path(without_separator(product_folder));
        const fs::path in_use = find_file_in_use(product);
        if (!in_use.empty()) throw file_in_use(in_use);
        old_product = moves.set_aside(product);
        reach(InstallMilestone::OldVersionSetAside);
    }
    moves.move_into(narrow_to_path(attempt.staged()), narrow_to_path(attempt.destination));
    if (old_product.empty()) return reach(InstallMilestone::PresetsBroughtOver);
    // A package without a product folder of its own still gets one, for the presets.
    if (!exists_without_following(product_folder)) {
        const std::string empty = attempt.folder + EMPTY_PRODUCT_FOLDER_NAME;
        fs::create_directory(narrow_to_path(empty));
        moves.move(narrow_to_path(empty), narrow_to_path(without_separator(product_folder)));
    }
    moves.bring_presets_over(old_product, product_folder);
    reach(InstallMilestone::PresetsBroughtOver);
}

void report(const std::string& what, const std::exception& error) {
    std::fprintf(stderr, "Installation: %s: %s\n", what.c_str(), error.what());
}

InstallFailure still_set_aside(const std::string& aside) {
    return InstallFailure("files of the installed version are still set aside in " + narrow_to_utf8(aside));
}

void report_set_aside(const std::string& aside) {
    report("cannot put the installed version back", still_set_aside(aside));
}

// After a failure: everything moved is put back, and the attempt's folder
// goes unless something could not be put back, which it then keeps for the
// next recovery.
void undo_attempt(const Attempt& attempt, const std::vector<JournalMove>& moves) {
    try {
        undo_moves(attempt.destination, moves);
    } catch (const std::exception& error) {
        report("cannot put the installed version back", error);
        return;
    }
    // A file still aside did not go back: it is the installed version's.
    if (holds_a_file(attempt.aside())) return report_set_aside(attempt.aside());
    std::error_code ignored;
    fs::remove_all(narrow_to_path(attempt.folder), ignored);
}

// The journal goes last: a stop in the middle must never leave files set
// aside without the record that says whether they are still needed.
void remove_attempt_folder(const Attempt& attempt, std::error_code& error) {
    const fs::path folder = narrow_to_path(attempt.folder);
    try {
        for (const fs::path& name : names_in(folder)) {
            if (name != JOURNAL_FILE_NAME) fs::remove_all(folder / name);
        }
    } catch (const fs::filesystem_error& failure) {
        error = failure.code();
        return;
    }
    reach(InstallMilestone::ReplacedFilesRemoved);
    fs::remove_all(folder, error);
}

// The old files, and the zips that the new version came from.
void remove_what_was_replaced(const Attempt& attempt, const std::vector<std::string>& zip_paths) {
    std::error_code error;
    remove_attempt_folder(attempt, error);
    if (error) {
        report("the replaced files stay until the next start",
               fs::filesystem_error("remove_all", narrow_to_path(attempt.folder), error));
    }
    for (const std::string& zip : zip_paths) fs::remove(narrow_to_path(zip), error);
}

void run_attempt(const Attempt& attempt, const std::vector<std::string>& zip_paths, const std::string& product_folder,
                 const std::atomic<bool>& stop) {
    std::optional<Switch> moves;
    try {
        // The journal exists, held open, from the start: another running
        // copy of the program then leaves the staging alone too.
        moves.emplace(attempt);
        stage_packages(attempt, zip_paths, stop);
        if (stop.load()) throw InstallFailure(STOPPED_REASON);
        switch_into_place(attempt, *moves, product_folder);
        moves->journal().complete();
    } catch (...) {
        std::vector<JournalMove> made;
        if (moves) made = moves->journal().moves();
        // Closed first: Windows removes no open file.
        moves.reset();
        undo_attempt(attempt, made);
        throw;
    }
    moves.reset();
    reach(InstallMilestone::NewVersionComplete);
    remove_what_was_replaced(attempt, zip_paths);
}

void put_right(const std::string& destination, const std::string& folder) {
    const Attempt attempt{destination, folder};
    // Another copy of the program is installing there right now.
    if (file_held_open(narrow_to_path(attempt.journal_path()))) return;
    const JournalRecord record = read_journal(attempt.journal_path());
    if (!record.complete) {
        undo_moves(destination, record.moves);
        if (holds_a_file(attempt.aside())) throw still_set_aside(attempt.aside());
    }
    std::error_code error;
    remove_attempt_folder(attempt, error);
    if (error) {
        report("an earlier installation's files stay until the next start",
               fs::filesystem_error("remove_all", narrow_to_path(folder), error));
    }
}

}  // namespace

void install_product_packages(const std::string& product, const std::vector<std::string>& zip_paths,
                              const std::string& destination, const std::atomic<bool>& stop) {
    const std::string product_folder_path = product_folder(destination, product);
    if (product_folder_path.empty()) throw InstallFailure("the name cannot be a folder name");
    recover_interrupted_install(destination);
    // The default destination often does not exist before the first install.
    if (!destination.empty()) fs::create_directories(narrow_to_path(destination));
    const std::string brand = brand_folder(destination);
    const bool made_brand = fs::create_directory(narrow_to_path(brand));
    try {
        const Attempt attempt = next_attempt(destination);
        check_packages(attempt, product, zip_paths);
        make_attempt_folders(attempt);
        run_attempt(attempt, zip_paths, product_folder_path, stop);
    } catch (...) {
        std::error_code ignored;
        if (made_brand) fs::remove(narrow_to_path(brand), ignored);
        throw;
    }
}

void refuse_install_paths_too_long(const std::string& destination, const std::string& product) {
    const std::string installed = product_folder(destination, product);
    if (installed.empty()) return;
    const Attempt attempt = next_attempt(destination);
    // The deepest folder of the installation's own, below the destination,
    // brand and product folders: it needs room for a name below it.
    if (passes_path_limit(narrow_to_path(product_folder(attempt.staged(), product)), 1)) {
        throw InstallFailure(DESTINATION_TOO_LONG_REASON);
    }
    // The installed version moves aside whole, deeper into the attempt's
    // folder, and is removed from there.
    const size_t growth = narrow_to_path(first_aside_place(attempt)).native().size() -
                          narrow_to_path(brand_folder(destination)).native().size();
    refuse_paths_too_long_below(without_separator(installed), growth, " once set aside");
}

void recover_interrupted_install(const std::string& destination) {
    const std::string brand = brand_folder(destination);
    std::error_code error;
    if (!fs::is_directory(narrow_to_path(brand), error)) return;
    for (const fs::path& name : names_in(narrow_to_path(brand))) {
        std::string narrow;
        if (names_attempt_folder(name, narrow)) put_right(destination, brand + narrow + SEPARATOR);
    }
}

uint64_t free_space(const std::string& folder) {
    if (free_space_override) return free_space_override(folder);
    return volume_space(folder).available;
}

void set_free_space_override(uint64_t (*override)(const std::string& folder)) {
    free_space_override = override;
}
