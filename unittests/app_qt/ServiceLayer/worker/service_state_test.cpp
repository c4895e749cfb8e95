// The benchmark service's state machine and the worker's start-up,
// synchronisation and request handling, driven through the real service and
// its worker thread with the GUI stand-in on the test's main thread.

#include <qcltest/service_fixture.h>

#include <QTimer>

#include <gtest/gtest.h>

using namespace svctest;

namespace {

bool before(const EventLog& log, const std::string& first, const std::string& second)
{
    const int a = log.indexOf(first);
    const int b = log.indexOf(second);
    // A negative index counts as absent. Without the two checks a missing first event at -1 would
    // pass as earlier than a second event at 0.
    return a >= 0 && b >= 0 && a < b;
}

// Matches whole lines, so a longer line that merely contains the text is not counted. Callers that
// expect more of the same line compare against a count taken earlier.
int countLines(zo::ScopedLogCapture& capture, const std::string& line)
{
    int n = 0;
    for (const std::string& l : capture.sink().lines())
        n += l == line ? 1 : 0;
    return n;
}

} // namespace

class ServiceState : public ServiceFixture {};

TEST_F(ServiceState, StartUpWithNothingToDownloadSendsTheFullListsThenShowsHome)
{
    build();
    service->start();
    // No wait comes between start() and these checks, so the Connecting state and the first two
    // GUI calls must already be in place when start() returns. The rest of the start-up is waited
    // for below.
    EXPECT_EQ(service->state(), BenchmarkService::Connecting);
    EXPECT_EQ(gui->log.events().at(0), "updateInitMessage:Loading");
    EXPECT_EQ(gui->log.events().at(1), "showSplash");
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));
    EXPECT_EQ(service->state(), BenchmarkService::Ready);

    const EventLog& log = gui->log;
    EXPECT_TRUE(before(log, "updateInitMessage:LoadingDeviceInfo", "updateInitMessage:ConnectingToServer"));
    EXPECT_TRUE(before(log, "updateInitMessage:ConnectingToServer", "updateLists:-1"));
    EXPECT_TRUE(before(log, "updateLists:-1", "updateSystemInfo"));
    EXPECT_TRUE(before(log, "updateSystemInfo", "showHome"));
    EXPECT_FALSE(log.has("askSynchronization:0"));
    EXPECT_EQ(gui->systemInfo.getString("api/gl/features/GL_RENDERER", ""), "Test GPU");

    // The full update carries the OpenGL configuration (the list has no
    // OpenCL test), selected, and the three available tests.
    const ListUpdate& lists = gui->lastLists();
    ASSERT_EQ(lists.configurations().size(), 1u);
    EXPECT_EQ(lists.configurations()[0].name(), "Test GPU");
    EXPECT_EQ(lists.selectedConfiguration(), 0);
    EXPECT_TRUE(lists.hasRunnableTests());
    EXPECT_EQ(testItems(lists).size(), 3u);

    // Start-up steps in their order.
    const EventLog& calls = config->network->calls();
    // The log of network calls is held by reference, so the second count further down sees later
    // calls as well and would show a repeated handshake.
    EXPECT_EQ(calls.count("initialize"), 1);
    EXPECT_TRUE(capture.sink().contains("Base path: " + config->basePath()));
    EXPECT_TRUE(capture.sink().contains("Plugin path: " + config->pluginPath()));
    EXPECT_TRUE(capture.sink().contains("start"));
    EXPECT_TRUE(capture.sink().contains("connectToNetwork"));
    EXPECT_TRUE(capture.sink().contains("finishInitialization"));

    // Later connection checks change nothing.
    service->checkNetwork();
    service->checkNetwork();
    // Gives anything the two checks may have queued time to arrive. Read straight away, the counts
    // could miss a second showHome that is still on its way.
    pump();
    EXPECT_EQ(service->state(), BenchmarkService::Ready);
    EXPECT_EQ(calls.count("initialize"), 1);
    EXPECT_EQ(gui->log.count("showHome"), 1);
}

TEST_F(ServiceState, ALostConnectionAsksTheUserExceptWhileRunningOrStopped)
{
    // The script is filled in before build(). Once the network exists, the test changes the
    // connection through the network object itself.
    config->networkScript.connected = false;
    build();
    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("askNetwork"); }));
    EXPECT_EQ(service->state(), BenchmarkService::Connecting);
    // The handshake waits for a connection: the service stays in Connecting, and a later
    // checkNetwork() with the connection back carries the start-up on to showHome.
    EXPECT_FALSE(config->network->calls().has("initialize"));

    // Retry with the connection back.
    config->network->setConnected(true);
    service->checkNetwork();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));

    // Ready: every check of a lost connection asks again.
    config->network->setConnected(false);
    service->checkNetwork();
    service->checkNetwork();
    // One question comes from the start-up and one from each of the two checks, 1 + 2 = 3, so
    // repeated checks are not merged into one question.
    ASSERT_TRUE(waitFor([this] { return gui->log.count("askNetwork") == 3; }));

    // Running: only logged.
    config->scriptedRunner->behaviours["t_a"] = ScriptedRunner::BlocksInRun;
    service->runAllTests();
    ASSERT_TRUE(waitFor([this] { return config->scriptedRunner->events.has("run:t_a"); }));
    // Taken as a baseline because the same line may already be in the log from the checks above.
    // The running case must add one line and the stopped case a second.
    const int linesBefore = countLines(capture, "disconnected");
    service->checkNetwork();
    // Waiting for the log line proves that the check was handled, which gives the unchanged count
    // of questions on the next line its meaning.
    ASSERT_TRUE(waitFor([&] { return countLines(capture, "disconnected") == linesBefore + 1; }));
    EXPECT_EQ(gui->log.count("askNetwork"), 3);
    service->stopTests();
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));

    // Stopped: only logged.
    service->stop();
    service->checkNetwork();
    ASSERT_TRUE(waitFor([&] { return countLines(capture, "disconnected") == linesBefore + 2; }));
    EXPECT_EQ(gui->log.count("askNetwork"), 3);
}

TEST_F(ServiceState, AccountRequestsAreTakenOnlyWhenReady)
{
    build();
    // Before start-up the request is dropped without a trace.
    service->login("ada", "secret-1");
    EXPECT_EQ(service->state(), BenchmarkService::Stopped);
    EXPECT_FALSE(capture.sink().contains("login"));

    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));

    service->login("ada", "secret-2");
    // The state changes before login() returns. The requests for bob and the logout that follow
    // therefore find the service busy, with no event processed in between.
    EXPECT_EQ(service->state(), BenchmarkService::Communicating);
    service->login("bob", "secret-3"); // a second request before the answer
    service->logout();
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    EXPECT_TRUE(gui->log.has("loggedIn:ada"));
    // The exact list shows that neither the early login, nor bob's, nor the logout reached the
    // network. The single "login" line below shows that the dropped logins are not logged either.
    EXPECT_EQ(config->network->calls().events(), (std::vector<std::string>{"initialize", "login:ada"}));
    EXPECT_EQ(countLines(capture, "login"), 1);

    service->signUp("c@example.org", "carol", "secret-4");
    ASSERT_TRUE(waitFor([this] { return gui->log.has("signedUp"); }));
    // The answer's signal and the return to Ready are waited for separately. A logout sent while
    // the service is still Communicating would be dropped, like the one above.
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    service->logout();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("loggedOut"); }));
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));

    // A refusal is reported, not fatal, and returns to Ready.
    config->network->script().loginFailure = "InvalidCredentials";
    service->login("eve", "secret-5");
    ASSERT_TRUE(waitFor([this] { return gui->log.has("reportError:InvalidCredentials:refused"); }));
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    EXPECT_FALSE(gui->log.has("loggedIn:eve"));
    EXPECT_FALSE(gui->log.has("quit"));

    // Every password in this test contains "secret", so one search covers the accepted, the
    // dropped and the refused requests alike.
    for (const std::string& line : capture.sink().lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The first two flags set up the situation and stopsTheTest is the expected outcome. It is true in
// the one case that runs a test outside window mode.
struct FocusCase {
    const char* name;
    bool windowMode;
    bool running;
    bool stopsTheTest;
};

class FocusLoss : public ServiceFixture, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusLoss, StopsTheSessionOnlyWhileRunningOutsideWindowMode)
{
    const FocusCase c = GetParam();
    // Set before startReady(), so the service already starts with this mode.
    config->windowMode = c.windowMode;
    startReady();
    if (c.running) {
        config->scriptedRunner->behaviours["t_a"] = ScriptedRunner::BlocksInRun;
        service->runAllTests();
        ASSERT_TRUE(waitFor([this] { return config->scriptedRunner->events.has("run:t_a"); }));
    }
    service->focusLost();
    // The loss is logged in all three cases, including those where nothing else follows from it.
    EXPECT_TRUE(capture.sink().contains("focusLost"));

    if (c.stopsTheTest) {
        // The lost focus is reported at once, before the stopped test has
        // ended and the session shows its results.
        ASSERT_TRUE(waitFor([this] { return gui->log.has("showResults"); }));
        EXPECT_TRUE(before(gui->log, "reportError:FocusLost:", "showResults"));
        EXPECT_TRUE(config->scriptedRunner->events.has("cancel:t_a"));
        // Losing the focus ends the whole session and not just the current test: t_b would have
        // been next.
        EXPECT_FALSE(config->scriptedRunner->events.has("run:t_b"));
        EXPECT_EQ(service->state(), BenchmarkService::Ready);
        return;
    }
    // For the cases without a reaction there is no event to wait for, so pending ones are given
    // time to arrive before their absence is checked.
    pump();
    EXPECT_FALSE(gui->log.has("reportError:FocusLost:"));
    if (c.running) {
        EXPECT_FALSE(config->scriptedRunner->events.has("cancel:t_a"));
        // In window mode t_a is still blocked in its run, so the test has to stop the session
        // itself before it ends.
        service->stopTests();
        ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusLoss,
                         ::testing::Values(FocusCase{"Running", false, true, true},
                                           FocusCase{"WindowMode", true, true, false},
                                           FocusCase{"Ready", false, false, false}),
                         CaseName());

// The failure is the key of a benchmark exception, or "runtime" for an exception of another kind,
// which the service shows and logs under the key InternalError. The text after the key is kept in
// both.
struct FatalCase {
    const char* name;
    std::string failure;
    bool duringSynchronization;
    std::string shown;
    std::string logged;
};

class FatalError : public ServiceFixture, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalError, ShowsItsBoxAndThenStops)
{
    // A non-zero byte count makes the start-up go on to the download, where the failure is then
    // raised. Without it the handshake itself fails.
    if (GetParam().duringSynchronization) {
        config->networkScript.bytesToSynchronize = 100;
        config->networkScript.synchronizeFailure = GetParam().failure;
    } else {
        config->networkScript.initializeFailure = GetParam().failure;
    }
    build();
    // The order in which the service emits its signals.
    EventLog emitted;
    // Connected between build(), which creates the service, and start(), so no signal is missed.
    // Without a context object the lambdas run at the moment of emission, so this log does not
    // depend on how long the GUI keeps a box open.
    QObject::connect(service.get(), &BenchmarkService::reportError,
                     [&emitted](BenchmarkException e) { emitted.add("reportError:" + e.messageKey()); });
    QObject::connect(service.get(), &BenchmarkService::quit, [&emitted] { emitted.add("quit"); });
    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("quit"); }));
    EXPECT_TRUE(gui->log.has(GetParam().shown));
    // Two signals with quit as the last leave room for the error report and one quit, so a fatal
    // error neither reports twice nor goes on after quitting.
    EXPECT_EQ(emitted.events().size(), 2u);
    EXPECT_EQ(emitted.events().back(), "quit");
    EXPECT_EQ(service->state(), BenchmarkService::Stopped);
    EXPECT_TRUE(capture.sink().contains(GetParam().logged));
    EXPECT_FALSE(gui->log.has("showHome"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FatalError,
                         ::testing::Values(FatalCase{"BenchmarkException", "SyncErrorDialog", false,
                                                     "reportError:SyncErrorDialog:handshake refused",
                                                     "fatal error: SyncErrorDialog: handshake refused"},
                                           FatalCase{"OtherException", "runtime", false,
                                                     "reportError:InternalError:handshake broke",
                                                     "fatal error: InternalError: handshake broke"},
                                           FatalCase{"Synchronization", "SyncErrorDialog", true,
                                                     "reportError:SyncErrorDialog:download failed",
                                                     "fatal error: SyncErrorDialog: download failed"}),
                         CaseName());

class StopTwice : public ServiceFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StopTwice, LogsOutFirstOnlyWhenNotRemembered)
{
    startReady();
    // The parameter is the setting itself: true asks for a logout on close, false keeps the user
    // remembered.
    service->setLogoutOnClose(GetParam());
    EXPECT_TRUE(capture.sink().contains(GetParam() ? "setLogoutOnClose 1" : "setLogoutOnClose 0"));
    service->stop();
    // The second stop is not swallowed: it emits quit again and repeats its network calls, while
    // the state stays Stopped.
    service->stop();
    EXPECT_EQ(service->state(), BenchmarkService::Stopped);
    ASSERT_TRUE(waitFor([this] { return gui->log.count("quit") == 2; }));
    std::vector<std::string> expected = {"initialize", "cancelSynchronization", "cancelSynchronization"};
    if (GetParam())
        expected = {"initialize", "logout", "cancelSynchronization", "logout", "cancelSynchronization"};
    // The whole list is compared because the order matters: with the setting on, each logout has
    // to come before the cancelSynchronization of the same stop.
    EXPECT_EQ(config->network->calls().events(), expected);
    EXPECT_TRUE(service->workerThread()->wait(10000));
}

INSTANTIATE_TEST_SUITE_P(LogoutOnClose, StopTwice, ::testing::Bool());

TEST_F(ServiceState, AnErrorWhileRunningLeavesTheStateRunning)
{
    startReady();
    ScriptedRunner& runner = *config->scriptedRunner;
    runner.behaviours["t_a"] = ScriptedRunner::BlocksInRun;
    service->runAllTests();
    ASSERT_TRUE(waitFor([&] { return runner.events.has("run:t_a"); }));
    // Set once t_a is running, so the cancel that skipTest() triggers is the call that fails. The
    // error is reported without a quit, and the session goes on.
    runner.cancelFailure = "BenchmarkError";
    service->skipTest();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("reportError:BenchmarkError:cannot cancel"); }));
    EXPECT_EQ(service->state(), BenchmarkService::Running);
    // t_a is still blocked after the failed cancel. Reaching Ready shows that a later stop request
    // still works.
    service->stopTests();
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    EXPECT_FALSE(gui->log.has("quit"));
}

TEST_F(ServiceState, BytesToDownloadWaitForTheUserThenSynchronise)
{
    config->networkScript.bytesToSynchronize = 1;
    // The gate holds the worker inside the download until open() is called, so the Synchronizing
    // state and the progress can be observed without a race.
    config->networkScript.synchronizeGate = std::make_shared<Latch>();
    build();
    std::vector<std::string> loaded;
    // Records each folder the service asks to load. The comparison at the end expects exactly one
    // load, from the localization folder below the synchronisation path.
    service->setDictionaryLoader([&loaded](const std::string& folder) { loaded.push_back(folder); });
    service->start();
    ASSERT_TRUE(waitFor([this] { return config->network->calls().has("synchronize"); }));
    EXPECT_EQ(service->state(), BenchmarkService::Synchronizing);
    EXPECT_TRUE(gui->log.has("askSynchronization:1"));
    // No list before the download.
    EXPECT_TRUE(gui->lists.empty());

    // The progress poll runs while the worker downloads.
    ASSERT_TRUE(waitFor([this] { return gui->log.has("updateSyncProgress:10:5"); }));
    config->networkScript.synchronizeGate->open();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));
    EXPECT_EQ(service->state(), BenchmarkService::Ready);
    EXPECT_TRUE(before(gui->log, "updateLists:-1", "showHome"));
    EXPECT_EQ(loaded, std::vector<std::string>{config->synchronizationPath() + "/localization"});
}

TEST_F(ServiceState, DecliningTheDownloadStops)
{
    config->networkScript.bytesToSynchronize = 4096;
    build();
    gui->acceptSynchronization = false;
    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("quit"); }));
    EXPECT_TRUE(gui->log.has("askSynchronization:4096"));
    EXPECT_EQ(service->state(), BenchmarkService::Stopped);
    // Declining ends in Stopped with a quit, and the worker must not have begun the download.
    EXPECT_FALSE(config->network->calls().has("synchronize"));
    EXPECT_FALSE(gui->log.has("showHome"));
}

TEST_F(ServiceState, ServerMessagesAreShownOnceEachAfterTheRememberedUser)
{
    config->networkScript.storedUser = "ada";
    config->networkScript.message = "hello";
    config->networkScript.messageTimestamp = "t1";
    config->networkScript.deviceInfoMessage = "about your device";
    config->networkScript.deviceInfoMessageStamp = "d1";
    startReady();
    EXPECT_TRUE(before(gui->log, "loggedIn:ada", "showMessage:hello"));
    EXPECT_TRUE(before(gui->log, "showMessage:hello", "showMessage:about your device"));
    EXPECT_TRUE(before(gui->log, "showMessage:about your device", "showHome"));

    // The next start has seen both time stamps; a text without a time stamp
    // is no message.
    gui.reset();
    // The config object outlives the service, so what was remembered of the first start is still
    // there for the second. The message keeps its time stamp t1 and must therefore stay hidden.
    service.reset();
    config->networkScript.storedUser = "";
    config->networkScript.deviceInfoMessageStamp = "";
    startReady();
    EXPECT_FALSE(gui->log.has("showMessage:hello"));
    EXPECT_FALSE(gui->log.has("showMessage:about your device"));
    EXPECT_FALSE(gui->log.has("loggedIn:ada"));
}

TEST_F(ServiceState, StopDuringAnOpenMessageBoxEndsTheWorker)
{
    config->networkScript.message = "hello";
    config->networkScript.messageTimestamp = "t1";
    build();
    bool endedWhileOpen = false;
    // The wait inside the handler plays the open box. The zero timer fires within it and calls
    // stop() before the handler has returned, so the worker must finish although the message has
    // not been answered.
    gui->onShowMessage = [&] {
        // The box stays open (a nested event loop) while the window is closed.
        QTimer::singleShot(0, service.get(), [this] { service->stop(); });
        endedWhileOpen = waitFor([this] { return service->workerThread()->isFinished(); }, 20000);
    };
    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("quit"); }));
    // Checked on its own because quit could also arrive after the inner wait has run into its
    // limit of 20000 ms.
    EXPECT_TRUE(endedWhileOpen);
    EXPECT_EQ(service->state(), BenchmarkService::Stopped);
    // A stopped service stays stopped when the worker's answer arrives.
    pump();
    EXPECT_FALSE(gui->log.has("showHome"));
}

TEST_F(ServiceState, StopBeforeAMessageIsShownLetsTheDestructorReturn)
{
    config->networkScript.message = "hello";
    config->networkScript.messageTimestamp = "t1";
    config->networkScript.initializeGate = std::make_shared<Latch>();
    build();
    service->start();
    // Makes sure the worker is inside initialize, held by the gate, before the service is stopped.
    ASSERT_TRUE(waitFor([this] { return config->network->calls().has("initialize"); }));
    service->stop();
    // Opened after stop(), so the stop is already in place when the worker comes to the message.
    // Showing it would need the main thread, which handles no more events.
    config->networkScript.initializeGate->open();
    // No event is processed from here on, as after the program's event loop.
    service.reset();
    EXPECT_FALSE(gui->log.has("showMessage:hello"));
}

// At start-up a benchmark exception is fatal; raised by a request in Ready it is just reported. An
// exception of another kind stops the service here too.
struct SlotFailure {
    const char* name;
    std::string failure;
    std::string shown;
    bool fatal;
};

class SlotError : public ServiceFixture, public ::testing::WithParamInterface<SlotFailure> {};

TEST_P(SlotError, GoesToTheReportingSignalOfItsKind)
{
    startReady();
    const size_t listsBefore = gui->lists.size();
    // The failure is planted in the test data after a normal start, so the selection request below
    // is the one that meets it.
    config->testData->selectionFailure = GetParam().failure;
    service->setTestSelection("t_a", false);
    ASSERT_TRUE(waitFor([this] { return gui->log.has(GetParam().shown); }));
    pump();
    EXPECT_EQ(gui->log.has("quit"), GetParam().fatal);
    EXPECT_EQ(service->state(), GetParam().fatal ? BenchmarkService::Stopped : BenchmarkService::Ready);
    // A failed request sends no list, so the GUI keeps the last one that was valid.
    EXPECT_EQ(gui->lists.size(), listsBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotError,
                         ::testing::Values(SlotFailure{"Reported", "DatabaseError",
                                                       "reportError:DatabaseError:selection refused", false},
                                           SlotFailure{"Fatal", "runtime",
                                                       "reportError:InternalError:selection store broke",
                                                       true}),
                         CaseName());

TEST_F(ServiceState, StaleIdsFromTheGuiAreLoggedAndIgnored)
{
    startReady();
    const size_t listsBefore = gui->lists.size();
    service->setTestSelection("gone", true);
    service->selectCompareTest("gone", "");
    // Index 7 lies outside the list, which holds a single configuration at index 0.
    service->selectConfiguration(7);
    // This valid request serves as a marker. Requests to the worker are handled in order, so once
    // its list arrives the three stale ones are done, and the flags and t_b's selection show that
    // the list is its own.
    service->setTestSelection("t_b", false);
    ASSERT_TRUE(waitFor([&] { return gui->lists.size() == listsBefore + 1; }));
    EXPECT_EQ(gui->lastLists().flags(), ListUpdate::SelectionChanged);
    EXPECT_FALSE(testItems(gui->lastLists())["t_b"].isSelected());
    EXPECT_TRUE(capture.sink().contains("Request ignored: no test \"gone\" is known."));
    EXPECT_TRUE(capture.sink().contains("Request ignored: no result \"gone\" is known."));
    EXPECT_TRUE(capture.sink().contains("Request ignored: no configuration \"7\" is known."));
    EXPECT_EQ(service->state(), BenchmarkService::Ready);
    EXPECT_FALSE(gui->log.has("quit"));
}

// The compare database is missing (nothing was downloaded), so the gateway
// opens without statements.
class MissingCompareDatabase : public ServiceFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingCompareDatabase, FallsBackToAnEmptyGatewayAfterTheFirstComparison)
{
    const bool withTests = GetParam();
    // Cleared before startReady(), so the list is already empty when the service builds it and no
    // comparison takes place.
    if (!withTests)
        config->tests.clear();
    startReady();
    const size_t listsBefore = gui->lists.size();
    service->selectDuelDevice("CL", "other device");
    if (withTests) {
        // Every test has a best-result entry: the first comparison at start-up
        // failed, and the empty gateway answers from then on.
        service->selectCompareTest("t_a", "");
        // Both requests are answered, each with its own list: the one at index listsBefore belongs
        // to the duel device and the last one to the comparison.
        ASSERT_TRUE(waitFor([&] { return gui->lists.size() == listsBefore + 2; }));
        EXPECT_EQ(gui->lists[listsBefore].flags(), ListUpdate::DuelChanged);
        EXPECT_EQ(gui->lastLists().flags(), ListUpdate::CompareChanged);
        EXPECT_TRUE(gui->lastLists().compareResults().empty());
        // The log reaches back to the start-up, so this also shows that the failed first
        // comparison was not reported to the user. rfind with position 0 is a test for a prefix.
        for (const std::string& e : gui->log.events())
            EXPECT_EQ(e.rfind("reportError:", 0), std::string::npos) << e;
    } else {
        // Nothing was compared at start-up: the gateway stays and reports.
        ASSERT_TRUE(waitFor([this] {
            // Only the beginning is compared, as the message may go on after this text.
            for (const std::string& e : gui->log.events())
                if (e.rfind("reportError:DatabaseError:Could not find query.", 0) == 0)
                    return true;
            return false;
        }));
        // The refused duel request leaves the lists as they were, and the error does not take the
        // service out of Ready.
        EXPECT_EQ(gui->lists.size(), listsBefore);
    }
    EXPECT_EQ(service->state(), BenchmarkService::Ready);
}

INSTANTIATE_TEST_SUITE_P(WithTests, MissingCompareDatabase, ::testing::Bool());

TEST_F(ServiceState, TestsTheServiceDoesNotSupportBecomeUnavailable)
{
    config->machine.setString("server/not_supported/t_b/reason", "driver");
    // An entry for a test that is not in the list must not disturb the start-up or the other
    // tests.
    config->machine.setString("server/not_supported/unknown_test", "1");
    startReady();
    std::map<std::string, tfw::TestItem> items = testItems(gui->lastLists());
    EXPECT_TRUE(items["t_a"].isAvailable());
    EXPECT_FALSE(items["t_b"].isAvailable());
    EXPECT_FALSE(items["t_b"].isSelected());
    EXPECT_TRUE(items["t_c"].isAvailable());
}

TEST_F(ServiceState, ClearingResultsEmptiesTheHistory)
{
    startReady();
    selectOnly({"t_a"});
    runSession();
    // Confirms that there is a session to clear; otherwise the empty lists below would prove
    // nothing.
    ASSERT_EQ(gui->lastLists().sessions().size(), 1u);
    const size_t listsBefore = gui->lists.size();
    service->clearResults();
    ASSERT_TRUE(waitFor([&] { return gui->lists.size() == listsBefore + 1; }));
    // The same flags as in the update at the end of a session, since both change the history and
    // the results shown with it.
    EXPECT_EQ(gui->lastLists().flags(), 0x38);
    EXPECT_TRUE(gui->lastLists().sessions().empty());
    EXPECT_EQ(gui->lastLists().selectedSession(), -1);
    EXPECT_TRUE(shownResults(gui->lastLists()).empty());
}

TEST_F(ServiceState, EveryRequestRunsOnTheWorkerThread)
{
    startReady();
    service->setGroupSelection("group_a", true);
    service->setTestSelection("t_a", true);
    service->selectConfiguration(0);
    service->selectSession(-1);
    // The worker's operation has another name than the request: it is looked up as
    // selectComparison below.
    service->selectCompareTest("t_a", "");
    service->selectDuelDevice("CL", "other device");
    service->setCustomResolution(640, 480);
    service->setCustomBrightness(0.25);
    service->clearResults();
    selectOnly({"t_a"});
    runSession();
    // Needed besides runSession(), because the list below expects runSelectedTests and runAllTests
    // as separate operations.
    service->runAllTests();
    // The account requests are taken only in Ready. Without the wait before each of them the next
    // one would be dropped, and its operation would be missing below.
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    service->login("ada", "secret");
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    service->logout();
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    service->signUp("ada@example.org", "ada", "secret");
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));
    // Skip and stop come with no session running. They are not among the operations looked up
    // below.
    service->skipTest();
    service->stopTests();
    service->stop();
    // Once the thread has ended, nothing more can be recorded, so the operations are read in their
    // final state.
    ASSERT_TRUE(service->workerThread()->wait(10000));

    // The thread check saw each kind of request; TearDown checks that none
    // ran off the worker thread.
    for (const char* operation :
         {"initialize", "setGroupSelection", "setTestSelection", "selectConfiguration", "selectSession",
          "selectComparison", "selectDuelDevice", "setCustomResolution", "setCustomBrightness",
          "clearResults", "runSelectedTests", "runAllTests", "login", "logout", "signUp"})
        EXPECT_TRUE(workerOperations.has(operation)) << operation;
}
