// A program killed (SIGKILL) while it installs, at each step of the
// installation, then started again: the user finds the old version or the
// new one complete, with the presets in place, and nothing of the attempt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "folder_snapshot.h"
#include "layout.h"
#include "package_test.h"
#include "staged_install.h"
#include "temp_folder.h"
#include "wait_until.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string PRODUCT = "Quenvold Bass Edition";
constexpr int HELD_LIMIT_MILLISECONDS = 30000;

// Where the child holds: the count-th time it reaches the milestone.
InstallMilestone held_milestone = InstallMilestone::PackageStaged;
int held_count = 0;
int reached_count = 0;
int held_signal = -1;

// The child calls this hook at each milestone, and it holds on the held_count-th time
// held_milestone comes up. With FileMovedIntoPlace and a count of 3, the first two calls return
// and the third holds. With a count of 0 it never holds, because ++reached_count is 1 on the first
// call.
void hold_at_milestone(InstallMilestone milestone) {
    if (milestone != held_milestone || ++reached_count != held_count) return;
    const char held = 'h';
    // The byte on the pipe is what wakes the parent's held(); the exit code 3 marks a failed
    // write.
    if (write(held_signal, &held, 1) != 1) _exit(3);
    // pause() returns after each caught signal, so the loop keeps the child frozen at this
    // milestone until SIGKILL ends it.
    for (;;) pause();
}

// The installation in a child process of its own, which the test kills.
class ChildInstall {
public:
    ChildInstall(const std::vector<std::string>& zips, const std::string& destination) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        // The parent never sets the hook, so its reached_count stays 0 and each forked child
        // starts counting from zero.
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps only the write end, which the hook reaches through held_signal.
            close(pipe_fds[0]);
            held_signal = pipe_fds[1];
            install_milestone_hook = hold_at_milestone;
            const std::atomic<bool> not_stopped{false};
            try {
                install_product_packages(PRODUCT, zips, destination, not_stopped);
            } catch (...) {
                // _exit skips atexit handlers and static destructors, so the child does not run
                // the parent's test teardown or flush its buffers twice.
                _exit(2);
            }
            _exit(0);
        }
        // With the parent's write end closed, a child that exits without holding leaves the pipe
        // at end of file. Then poll reports the hang-up, read returns 0 and held() is false.
        close(pipe_fds[1]);
        held_ = pipe_fds[0];
    }

    // This is safe after kill_it(), which sets pid_ to 0 so that no second kill or wait happens.
    ~ChildInstall() {
        kill_it();
        close(held_);
    }

    // True once the child holds at its milestone.
    bool held() {
        pollfd poll_fd{held_, POLLIN, 0};
        char byte = 0;
        // This is false on a timeout after HELD_LIMIT_MILLISECONDS, or when the child ended first.
        return poll(&poll_fd, 1, HELD_LIMIT_MILLISECONDS) == 1 && read(held_, &byte, 1) == 1;
    }

    void kill_it() {
        // A pid_ of 0 means already reaped, and -1 means fork failed; both skip the kill.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        // Reaping waits until the child is fully gone, so recovery never races a live install.
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int held_ = -1;
};

std::vector<ZipEntry> product_entries(const std::string& version) {
    return {{"Norvalinth/Quenvold/Quenvold.vst3", "plug-in " + version},
            {"Norvalinth/Quenvold/Quenvold.qzb", "3D skin " + version},
            {"Norvalinth/Quenvold/Presets/Factory.preset", "factory " + version},
            {"Norvalinth/Quenvold/Presets/Bank/Warm.preset", "warm " + version}};
}

// An iteration error ends the walk early and returns the count so far, because the folder may
// change while the child writes into it.
size_t files_below(const fs::path& folder) {
    size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        // The bool adds 1 for each regular file.
        count += entry->is_regular_file(error);
    }
    return count;
}

class InterruptedInstallTest : public PackageTest {
protected:
    void write_version(const std::string& version) {
        // Each version has three packages: the product, the shared models and the cabinets.
        write_zip(package_zip(version, "product"), product_entries(version));
        write_zip(package_zip(version, "models"), {{"Norvalinth/Models/shared_a.nam", "model a " + version},
                                                   {"Norvalinth/Models/shared_b.nam", "model b " + version}});
        write_zip(package_zip(version, "pwrcabs"), {{"Norvalinth/PwrCabs/Quenvold_4x12.wav", "cabinet " + version}});
    }

    std::vector<std::string> zips_of(const std::string& version) {
        return {package_zip(version, "product"), package_zip(version, "models"), package_zip(version, "pwrcabs")};
    }

    void install_in_process(const std::string& version, const std::string& destination) {
        write_version(version);
        const std::atomic<bool> not_stopped{false};
        install_product_packages(PRODUCT, zips_of(version), destination, not_stopped);
    }

    // Version 1.0 with the user's presets, a stale file and another product.
    void install_first_version(const std::string& destination) {
        install_in_process("1.0", destination);
        // Mine.preset is a preset only the user has, and Factory.preset is edited to differ from
        // every package. Both must survive whatever the outcome.
        write_file(destination + "Norvalinth/Quenvold/Presets/Mine.preset", "the user's own");
        write_file(destination + "Norvalinth/Quenvold/Presets/Factory.preset", "the user's edit");
        // stale.bin and the other product's file are outside any package, so the snapshots show
        // how each outcome treats files the installer does not own.
        write_file(destination + "Norvalinth/Quenvold/stale.bin", "of no version");
        write_file(destination + "Norvalinth/Taldorvine/Taldorvine.vst3", "another product");
    }

    // What the user finds after an update that ran to its end.
    FolderSnapshot updated_layout() {
        // The reference install goes into its own folder under root, so it never mixes with
        // target.
        const std::string destination = root.folder() + "complete/";
        fs::create_directories(destination);
        install_first_version(destination);
        install_in_process("2.0", destination);
        return snapshot_folder(destination);
    }
};

}  // namespace

TEST_F(InterruptedInstallTest, KilledAtAnyStepTheNextStartFindsTheOldOrTheNewVersion) {
    // This is built once and is the expected result for every case marked new_version.
    const FolderSnapshot updated = updated_layout();
    const struct {
        const char* name;
        InstallMilestone milestone;
        int count;
        bool new_version;
    } cases[] = {
        {"one package staged", InstallMilestone::PackageStaged, 1, false},
        {"every package staged", InstallMilestone::PackageStaged, 3, false},
        {"the old version aside", InstallMilestone::OldVersionSetAside, 1, false},
        {"the product folder moved into place", InstallMilestone::FileMovedIntoPlace, 1, false},
        {"half-way through the shared files", InstallMilestone::FileMovedIntoPlace, 3, false},
        {"the presets brought over", InstallMilestone::PresetsBroughtOver, 1, false},
        {"complete, the old files not yet removed", InstallMilestone::NewVersionComplete, 1, true},
        {"the old files removed, the record not yet", InstallMilestone::ReplacedFilesRemoved, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from a fresh 1.0 install, so one case's leftovers cannot hide
        // another's.
        fs::remove_all(target);
        fs::create_directories(target);
        install_first_version(target);
        const FolderSnapshot before = snapshot_folder(target);
        write_version("2.0");
        held_milestone = c.milestone;
        held_count = c.count;
        {
            // The inner scope runs the destructor, which closes the pipe before recovery.
            ChildInstall child(zips_of("2.0"), target);
            ASSERT_TRUE(child.held());
            child.kill_it();
        }
        // The next start.
        recover_interrupted_install(target);
        // Up to PresetsBroughtOver the expected result is 1.0 exactly as it was. From
        // NewVersionComplete on, it is the complete 2.0 update.
        EXPECT_EQ(snapshot_folder(target), c.new_version ? updated : before);
    }
}

// The record of the installation outlives the files it set aside: a stop
// while they are removed never leaves them without it, which would hold up
// every later installation and uninstall.
TEST_F(InterruptedInstallTest, TheRecordIsRemovedAfterTheFilesItSetAside) {
    install_first_version(target);
    write_version("2.0");
    held_milestone = InstallMilestone::ReplacedFilesRemoved;
    held_count = 1;
    // The child stays held at ReplacedFilesRemoved while the folder is inspected, and the
    // destructor kills it when the test ends.
    ChildInstall child(zips_of("2.0"), target);
    ASSERT_TRUE(child.held());
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(target + "Norvalinth")) {
        // rfind with a start of 0 tests for the "_vornel" prefix, so only the attempt's own
        // folders are walked.
        if (entry.path().filename().string().rfind("_vornel", 0) != 0) continue;
        // Folders count too, so a size of 1 also rules out empty folders left behind.
        for (const auto& inside : fs::recursive_directory_iterator(entry.path())) left.push_back(inside.path());
    }
    // The record alone is left of the attempt.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(left[0]));
}

// Killed in the middle of extracting many files, and in the middle of a
// large shared file: the installed files were never touched.
TEST_F(InterruptedInstallTest, KilledWhileExtractingTheNextStartFindsTheOldVersion) {
    install_first_version(target);
    const FolderSnapshot before = snapshot_folder(target);
    std::vector<ZipEntry> many;
    // Twenty thousand tiny entries keep the extraction running long enough to catch it part way.
    for (int i = 0; i < 20000; ++i) many.push_back({"Norvalinth/Quenvold/Presets/Many/" + std::to_string(i), "x"});
    write_zip(package_zip("2.0", "product"), many);
    write_zip(package_zip("2.0", "models"),
              {{"Norvalinth/Models/shared_a.nam", patterned_data(16 << 20, 5), ZipMethod::Lzma}});
    const fs::path brand = target + "Norvalinth";
    const struct {
        const char* name;
        std::function<bool()> part_way;
    } cases[] = {
        {"many small files", [&] { return files_below(brand) > before.size() + 500; }},
        {"a large shared file",
         [&] {
             std::error_code error;
             for (fs::recursive_directory_iterator entry(brand, error), end; !error && entry != end;
                  entry.increment(error)) {
                 const bool staged = entry->path().string().find(INSTALL_ATTEMPT_FOLDER_PREFIX) != std::string::npos;
                 // Only the copy under an install-attempt folder counts, once it passes 1 MiB, so
                 // the installed shared_a.nam is never mistaken for progress.
                 if (staged && entry->path().filename() == "shared_a.nam" && entry->file_size(error) > (1 << 20)) {
                     return true;
                 }
             }
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A count of 0 never matches, so the child runs freely until it is killed.
        held_count = 0;
        {
            ChildInstall child({package_zip("2.0", "product"), package_zip("2.0", "models")}, target);
            ASSERT_TRUE(wait_until(c.part_way));
            child.kill_it();
        }
        recover_interrupted_install(target);
        EXPECT_EQ(snapshot_folder(target), before);
    }
}
