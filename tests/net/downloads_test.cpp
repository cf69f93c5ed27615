/*
 * Runs the download workers against the local server's demo catalog, then checks the Downloads
 * folder and the server's request log. The Downloads fixture owns the four atomics that a job
 * shares with its worker. run_install_worker starts download_product_packages on a thread and
 * polls the counter as a GUI thread would, so check_counted can compare each counted zip with the
 * served bytes as soon as it is counted. Faults set on the server drive the failure paths: error
 * status, cut short, stall, hold, dribble and no length. Tests that loop reset the server and
 * empty Downloads before each case.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dev_server.h"
#include "dev_server_fixture.h"
#include "dev_server_parts.h"
#include "downloads.h"
#include "install_plan.h"
#include "layout.h"
#include "program_release.h"
#include "string_functions.h"
#include "wait_until.h"

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

namespace {

const char PRODUCTS[] = "/wp-content/uploads/products/";
// The transfer that start_held_download asks the server to hold, and that the stop and
// partial-file tests then watch.
const std::string QUENVOLD_2_0_1_ZIP = std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip";
// The demo catalog's update: the program's own version.
std::string update_zip() {
    // Built with update_zip_name, the same helper the update test uses for its 9.9.9 case.
    return update_zip_name(APP_VERSION);
}
// run_install_worker stores this in the counter before the worker starts, and check_counted
// ignores it. A worker that never writes the counter therefore still reports 9 in run.step, which
// no expected count matches.
constexpr int32_t STALE_STEP = 9;  // the count of an earlier install

// With no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string leaf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// end holds the worker's final state, step the counter after the join, and steps_seen each new
// count that polling caught, in the order seen.
struct WorkerRun {
    WorkerEnd end = WorkerEnd::Running;
    int32_t step = 0;
    std::vector<int32_t> steps_seen;
};

class Downloads : public DevServerTest {
protected:
    // Catalog path to the bytes the server serves for it; check_counted and the percent-encoding
    // test compare files on disk against these.
    const FileMap served = catalog_files(demo_catalog());
    // What a panel hands its worker: nothing of the program's shared state.
    std::atomic<int32_t> counter{0};
    std::atomic<double> progress{0.0};
    std::atomic<WorkerEnd> end{WorkerEnd::Succeeded};
    // Stays false except in AStoppedWorkerGivesUpAndLeavesNoPartialFile, which sets it to make the
    // worker give up.
    std::atomic<bool> stop{false};

    PackageDownloadJob job(const std::string& product, const std::string& version, const std::string& models,
                           const std::string& pwrcabs) {
        // The job is given the fixture's own atomics, so the test reads the worker's counter, end
        // and stop through them.
        return {package_downloads(plan_install(product, version, models, pwrcabs)), counter, progress, end, stop};
    }

    // Starts the worker as a panel does and follows it as the GUI thread
    // does, checking at every raise of the counter that the counted zips are
    // complete under their names.
    WorkerRun run_install_worker(const PackageDownloadJob& job, const Paths& expected) {
        // Without this store, the loop below would read the Succeeded left by the previous case
        // and exit before the worker ran.
        end.store(WorkerEnd::Running);
        counter.store(STALE_STEP);
        std::thread worker(download_product_packages, job);
        WorkerRun run;
        int32_t checked = 0;
        // Polls every millisecond until the worker leaves Running. The acquire loads pair with the
        // worker's stores, so a count that is seen implies the file it counts is seen too.
        while ((run.end = end.load(std::memory_order_acquire)) == WorkerEnd::Running) {
            checked = check_counted(counter.load(std::memory_order_acquire), checked, expected, run);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Joined before the final read, so run.step is the worker's last count and not one caught
        // in passing.
        worker.join();
        run.step = counter.load(std::memory_order_acquire);
        // Checks counts raised between the last poll and the end, which the loop would otherwise
        // miss.
        check_counted(run.step, checked, expected, run);
        return run;
    }

    int32_t check_counted(int32_t step, int32_t checked, const Paths& expected, WorkerRun& run) {
        // Returns the new checked count. For example, with checked 0 and step 2 it compares
        // expected[0] and expected[1] and returns 2. The bound on expected.size() lets a case list
        // fewer paths than the worker counts, or none at all.
        if (step == STALE_STEP || step == checked) return checked;
        run.steps_seen.push_back(step);
        for (int32_t i = checked; i < step && i < static_cast<int32_t>(expected.size()); ++i) {
            // served.at throws if the path is not a catalog file, which fails the test as well.
            EXPECT_EQ(read_file(downloads() / leaf(expected[i])), served.at(expected[i]).get()) << expected[i];
        }
        return step;
    }

    Paths requested_paths() const {
        Paths paths;
        // Every download must be a GET; the paths come back in request order, so callers compare
        // the order too.
        for (const RecordedRequest& request : recorded_requests()) {
            EXPECT_EQ(request.method, "GET");
            paths.push_back(request.path);
        }
        return paths;
    }

    // Quenvold Bass Edition 2.0.1 with the given Models version, on a
    // worker of its own, once the server holds its transfer (started tells
    // whether it got that far).
    std::thread start_held_download(const std::string& models, bool& started) {
        // Hold keeps the server's reply to this path open until release_held_transfers, so the
        // worker stays mid-transfer. started is false if no request was recorded within
        // wait_until's wait.
        set_dev_fault(QUENVOLD_2_0_1_ZIP, DevFault::Hold);
        end.store(WorkerEnd::Running);
        std::thread worker(download_product_packages, job("Quenvold Bass Edition", "2.0.1", models, ""));
        started = wait_until([&] { return !recorded_requests().empty(); });
        return worker;
    }

    std::set<std::string> downloaded_names() const {
        std::set<std::string> names;
        // directory_iterator throws if the Downloads folder does not exist, so callers use this
        // only after a download has created it.
        for (const fs::directory_entry& entry : fs::directory_iterator(downloads())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

}  // namespace

// The four cases cover product only, product with Models, product with PwrCabs, and all three; the
// expected order is always product, Models, PwrCabs.
TEST_F(Downloads, InstallWorkerCountsEachPackageInOrder) {
    const struct {
        PackageDownloadJob job;
        Paths expected;
    } cases[] = {
        {job("Taldorvine Amp Suite", "2.1.0", "", ""),
         {std::string(PRODUCTS) + "taldorvine/Norvalinth_Taldorvine_Win_x86-64_2_1_0.zip"}},
        {job("Quenvold Bass Edition", "2.0.1", "3.1", ""),
         {std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip",
          std::string(PRODUCTS) + "models/Norvalinth_Models_3_1.zip"}},
        {job("Taldorvine Amp Suite", "1.5.2", "", "1.1"),
         {std::string(PRODUCTS) + "taldorvine/Norvalinth_Taldorvine_Vst3_Win_x86-64_1_5_2.zip",
          std::string(PRODUCTS) + "pwrcabs/Norvalinth_Taldorvine_PwrCabs_1_1.zip"}},
        {job("Quenvold Bass Edition", "1.2.0", "3.0", "1.0"),
         {std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Vst3_Win_x86-64_1_2_0.zip",
          std::string(PRODUCTS) + "models/Norvalinth_Models_3_0.zip",
          std::string(PRODUCTS) + "pwrcabs/Norvalinth_Quenvold_PwrCabs_1_0.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.front());
        // requested_paths and downloaded_names compare whole lists, so each case needs a reset
        // server and an empty folder.
        reset_dev_server();
        fs::remove_all(downloads());
        WorkerRun run = run_install_worker(c.job, c.expected);
        EXPECT_EQ(run.end, WorkerEnd::Succeeded);
        EXPECT_EQ(run.step, static_cast<int32_t>(c.expected.size()));
        // The counter may jump over values between polls but must never go down.
        EXPECT_TRUE(std::is_sorted(run.steps_seen.begin(), run.steps_seen.end()));
        EXPECT_EQ(requested_paths(), c.expected);
        std::set<std::string> names;
        for (const std::string& path : c.expected) names.insert(leaf(path));
        EXPECT_EQ(downloaded_names(), names);
    }
}

// A directory sits where the Models partial file would be created, so the second package cannot be
// written. The worker has counted the product by then, and Models is never requested.
TEST_F(Downloads, ModelsFileThatCannotBeCreatedStopsTheWorkerAtOne) {
    const std::string product = std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Vst3_Win_x86-64_1_2_0.zip";
    const std::string models_name = "Norvalinth_Models_3_0.zip";
    fs::create_directories(downloads() / (models_name + PARTIAL_DOWNLOAD_SUFFIX));

    WorkerRun run = run_install_worker(job("Quenvold Bass Edition", "1.2.0", "3.0", "1.0"), {product});

    EXPECT_EQ(run.end, WorkerEnd::Failed);
    EXPECT_EQ(run.step, 1);
    EXPECT_EQ(requested_paths(), Paths{product});
    EXPECT_FALSE(fs::exists(downloads() / models_name));
}

// Each fault hits only the Models request, after the product is already complete, so the count
// stays at 1 and only the product zip remains.
TEST_F(Downloads, FailedTransferEndsTheWorkerWithAFailureAndNoFile) {
    const std::string product = std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip";
    const std::string models = std::string(PRODUCTS) + "models/Norvalinth_Models_3_1.zip";
    const std::pair<DevFault, int> faults[] = {
        {DevFault::ErrorStatus, 404},
        {DevFault::ErrorStatus, 500},
        {DevFault::CutShort, 0},
        {DevFault::Stall, 0},
    };
    for (const auto& [fault, status] : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        reset_dev_server();
        fs::remove_all(downloads());
        set_dev_fault(models, fault, status);
        // The optional is built before the worker starts and destroyed at the end of the
        // iteration, after run_install_worker has joined the worker, as ShortStallLimit requires.
        std::optional<ShortStallLimit> stall_limit;
        if (fault == DevFault::Stall) stall_limit.emplace();

        WorkerRun run = run_install_worker(job("Quenvold Bass Edition", "2.0.1", "3.1", ""), {product});

        EXPECT_EQ(run.end, WorkerEnd::Failed);
        EXPECT_EQ(run.step, 1);
        EXPECT_EQ(requested_paths(), (Paths{product, models}));
        EXPECT_EQ(downloaded_names(), std::set<std::string>{leaf(product)});
    }
}

TEST_F(Downloads, UpdateWorkerSignalsItsResult) {
    const struct {
        std::string version;
        WorkerEnd end;
        std::set<std::string> names;
    } cases[] = {{APP_VERSION, WorkerEnd::Succeeded, {update_zip()}}, {"9.9.9", WorkerEnd::Failed, {}}};
    for (const auto& c : cases) {
        fs::remove_all(downloads());
        end.store(WorkerEnd::Running);
        progress.store(0.5);
        std::thread worker(download_update_package, UpdateDownloadJob{update_zip_name(c.version), progress, end, stop});
        worker.join();
        EXPECT_EQ(end.load(), c.end) << c.version;
        EXPECT_EQ(downloaded_names(), c.names) << c.version;
    }
    EXPECT_EQ(recorded_requests().back().path, "/wp-content/uploads/vornel/Norvalinth_Vornel_Win_x86-64_9_9_9.zip");
}

// The second download overwrites the same name. Without a length the fraction is set to 0 even
// though the first download left it at 1.0, and the file is still whole.
TEST_F(Downloads, FractionEndsAtOneWithALengthAndStaysZeroWithout) {
    const std::string path = "/wp-content/uploads/vornel/" + update_zip();
    progress.store(0.5);
    ASSERT_TRUE(download_file(UPDATE_UPLOAD_URL, update_zip(), progress, stop));
    EXPECT_EQ(progress.load(), 1.0);

    EXPECT_EQ(read_file(downloads() / update_zip()), served.at(path).get());

    set_dev_fault(path, DevFault::NoLength);
    ASSERT_TRUE(download_file(UPDATE_UPLOAD_URL, update_zip(), progress, stop));
    EXPECT_EQ(progress.load(), 0.0);
    EXPECT_EQ(read_file(downloads() / update_zip()), served.at(path).get());
}

// A package may take as long as it takes: the limits of the short requests
// must not end a slow download.
TEST_F(Downloads, SlowDownloadIsNotBoundByTheRequestLimits) {
    // A whole-request limit of 1 s would end a dribbled download, so success shows that package
    // transfers do not take these limits.
    ScopedRequestLimits limits({1, 100, 1});
    const std::string name = "Norvalinth_Vornel_Win_x86-64_7_0.zip";
    // The source is written next to Downloads, not inside it, so only the download can put the
    // file there.
    const fs::path file = downloads().parent_path() / name;
    write_file(file, "slow!");
    serve_file("/wp-content/uploads/vornel/" + name, file);
    set_dev_fault("/wp-content/uploads/vornel/" + name, DevFault::Dribble);
    // Captured only to keep the download trace out of the test output.
    testing::internal::CaptureStderr();
    const bool downloaded = download_file(UPDATE_UPLOAD_URL, name, progress, stop);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(read_file(downloads() / name), "slow!");
}

TEST_F(Downloads, EveryDownloadTracesOnStandardError) {
    // The second name is not in the catalog, but its GET must still be traced.
    for (const std::string& name : {update_zip(), std::string("Norvalinth_Vornel_Win_x86-64_0_0.zip")}) {
        testing::internal::CaptureStderr();
        download_file(UPDATE_UPLOAD_URL, name, progress, stop);
        std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_NE(trace.find(std::string("> GET /wp-content/uploads/vornel/") + name), std::string::npos) << trace;
    }
}

// The cases show '#' becoming %23, '%' becoming %25 and a space becoming %20 in the request
// target, while the file on disk keeps the plain name. The folder is the lower-case first word of
// the product.
TEST_F(Downloads, AddressSegmentsArePercentEncoded) {
    DevCatalog catalog = demo_catalog();
    catalog.products.push_back({"A##B Fuzz", {"1.0", "NULL", "NULL"}});
    catalog.products.push_back({"Tone%20Box", {"2.0", "NULL", "NULL"}});
    catalog.products.push_back({"Brisk Amp", {"2.0 beta", "NULL", "NULL"}});
    const struct {
        std::string product;
        std::string version;
        std::string target;
        std::string name;
    } cases[] = {
        // Today's names: the address is unchanged.
        {"Quenvold Bass Edition", "2.0.1",
         "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip", "Norvalinth_Quenvold_Win_x86-64_2_0_1.zip"},
        {"A##B Fuzz", "1.0", "a%23%23b/Norvalinth_A%23%23B_Win_x86-64_1_0.zip",
         "Norvalinth_A##B_Win_x86-64_1_0.zip"},
        {"Tone%20Box", "2.0", "tone%2520box/Norvalinth_Tone%2520Box_Win_x86-64_2_0.zip",
         "Norvalinth_Tone%20Box_Win_x86-64_2_0.zip"},
        {"Brisk Amp", "2.0 beta", "brisk/Norvalinth_Brisk_Win_x86-64_2_0%20beta.zip",
         "Norvalinth_Brisk_Win_x86-64_2_0 beta.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        reset_dev_server();
        set_dev_catalog(catalog);
        fs::remove_all(downloads());
        const std::string path = std::string(PRODUCTS) + lower_case(first_word(c.product)) + "/" + c.name;
        // The empty expected list makes check_counted compare nothing; the file is checked after
        // the run instead.
        WorkerRun run = run_install_worker(job(c.product, c.version, "", ""), {});
        EXPECT_EQ(run.end, WorkerEnd::Succeeded);
        ASSERT_EQ(recorded_requests().size(), 1u);
        EXPECT_EQ(recorded_requests()[0].target, PRODUCTS + c.target);
        EXPECT_EQ(read_file(downloads() / c.name), catalog_files(catalog).at(path).get());
    }
}

TEST_F(Downloads, NameThatIsNoPlainFileNameFetchesAndTouchesNothing) {
    fs::create_directories(downloads());
    // Each name must be rejected before any request: a slash, a parent step, a reserved device
    // name, a backslash, an embedded NUL and the empty string. The explicit length 7 keeps the NUL
    // and the text after it in the string.
    for (const std::string& name : {std::string("a/b.zip"), std::string("../x.zip"), std::string("CON.zip"),
                                    std::string("x\\y.zip"), std::string("x\0y.zip", 7), std::string("")}) {
        EXPECT_FALSE(download_file(UPDATE_UPLOAD_URL, name, progress, stop)) << name;
    }
    EXPECT_TRUE(recorded_requests().empty());
    EXPECT_TRUE(fs::is_empty(downloads()));

    end.store(WorkerEnd::Running);
    // A version with a slash makes the package name invalid, so the worker fails before counting
    // or requesting anything.
    std::thread worker(download_product_packages, job("Quenvold Bass Edition", "2/0", "", ""));
    worker.join();
    EXPECT_EQ(end.load(), WorkerEnd::Failed);
    EXPECT_EQ(counter.load(), 0);
    EXPECT_TRUE(recorded_requests().empty());
    EXPECT_TRUE(fs::is_empty(downloads()));
}

// Closing the window during a download: the transfer ends at its next
// progress report and nothing of it stays in the Downloads folder.
TEST_F(Downloads, AStoppedWorkerGivesUpAndLeavesNoPartialFile) {
    const std::string product = QUENVOLD_2_0_1_ZIP;
    const fs::path partial = downloads() / (leaf(product) + PARTIAL_DOWNLOAD_SUFFIX);
    bool started = false;
    std::thread worker = start_held_download("3.1", started);
    // The worker has opened its partial file while the server holds the transfer.
    EXPECT_TRUE(fs::exists(partial));
    stop.store(true);
    // The worker is joined while the transfer is still held, so it must give up on its own through
    // stop. Joining before the ASSERT also keeps a joinable thread from being destroyed, which
    // would call std::terminate.
    worker.join();
    release_held_transfers();
    ASSERT_TRUE(started);
    EXPECT_EQ(end.load(), WorkerEnd::Failed);
    EXPECT_EQ(counter.load(), 0);
    EXPECT_TRUE(downloaded_names().empty());
    EXPECT_EQ(requested_paths(), Paths{product});
}

// Another copy of the program, started during a download, leaves the
// partial file alone: the download completes.
TEST_F(Downloads, APartialFileThatARunningDownloadWritesStays) {
    const std::string product = QUENVOLD_2_0_1_ZIP;
    const fs::path partial = downloads() / (leaf(product) + PARTIAL_DOWNLOAD_SUFFIX);
    bool started = false;
    std::thread worker = start_held_download("", started);
    // Runs the start-up clean-up while the held download still writes its partial file.
    remove_partial_downloads();
    EXPECT_TRUE(fs::exists(partial));
    release_held_transfers();
    worker.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(end.load(), WorkerEnd::Succeeded);
    EXPECT_EQ(downloaded_names(), std::set<std::string>{leaf(product)});
}

// A zip of that name from an earlier run must not pass for this download.
TEST_F(Downloads, AFailedDownloadRemovesAnOlderZipOfItsName) {
    const std::string product = std::string(PRODUCTS) + "quenvold/Norvalinth_Quenvold_Win_x86-64_2_0_1.zip";
    // A stale file under the package's final name is planted; after the 404 nothing may remain.
    write_file(downloads() / leaf(product), "an earlier download");
    set_dev_fault(product, DevFault::ErrorStatus, 404);
    WorkerRun run = run_install_worker(job("Quenvold Bass Edition", "2.0.1", "", ""), {});
    EXPECT_EQ(run.end, WorkerEnd::Failed);
    EXPECT_TRUE(downloaded_names().empty());
}

// What a program that was killed while downloading left goes at the next
// start; other programs' files stay, their partial downloads included.
TEST_F(Downloads, PartialFilesOfAnEarlierRunAreRemoved) {
    // Only files ending in PARTIAL_DOWNLOAD_SUFFIX go. A finished zip, another suffix such as
    // ".part", and a directory with the suffix all stay.
    const std::string ours = std::string("Norvalinth_Models_3_1.zip") + PARTIAL_DOWNLOAD_SUFFIX;
    write_file(downloads() / ours, "cut short");
    write_file(downloads() / "Norvalinth_Models_3_1.zip", "a complete zip");
    write_file(downloads() / "Norvalinth_Models_3_1.zip.part", "a browser's download");
    fs::create_directories(downloads() / (std::string("folder") + PARTIAL_DOWNLOAD_SUFFIX));
    remove_partial_downloads();
    EXPECT_EQ(downloaded_names(), (std::set<std::string>{"Norvalinth_Models_3_1.zip", "Norvalinth_Models_3_1.zip.part",
                                                         std::string("folder") + PARTIAL_DOWNLOAD_SUFFIX}));
}
