#pragma once
// Result-service client.
//
// This client keeps everything on the machine: the handshake answers from a
// small settings file in the application data folder ("wirebox.json": server
// message, its timestamp and the synchronisation manifest URLs; default: the
// project's loopback data server), device information is echoed back, accounts
// live in a file of their own with salted, slow password hashes (never the
// password), only the user name is remembered, and every accepted test session
// is recorded in a journal file.

#include <zo/export.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wirebox {

// Result of a service call. Code 0 is success; any other code is an error.
// After the handshake, code 2 means the client is outdated; after log-in and
// sign-up the code is a set of the bits below.
class ZO_API Status {
public:
    enum Bits {
        kInvalidCredentials = 0x1,
        kOutdated = 0x2,
        kUsernameTaken = 0x4,
        kEmailTaken = 0x8,
        kInvalidEmail = 0x10,
    };

    Status(int statusCode = 0, std::string text = "OK") : code(statusCode), text_(std::move(text)) {}

    bool good() const { return code == 0; }
    bool error() const { return code != 0; }
    std::string toString() const;

    int code;

private:
    std::string text_;
};

struct ZO_API Credentials {
    Credentials(std::string user, std::string pass) : username(std::move(user)), password(std::move(pass)) {}
    std::string username;
    std::string password;
};

struct ZO_API Proxy {
    std::string host;
    int port = 0;
};

// Faults that tests switch on to see how callers react.
struct ZO_API Faults {
    bool notInitialized = false; // initialized() answers false
    bool refuseBegin = false;    // testBegin fails
    bool refuseEnd = false;      // endTest fails
    // A non-zero code makes that call fail with it.
    int handshakeCode = 0;
    int deviceInfoCode = 0;
    int loginCode = 0;
    int logoutCode = 0;
    int registerCode = 0;
};

class ZO_API Services {
public:
    // Bytes of the settings file that the client reads: a larger file is
    // refused unread, with an error naming it, as one that is not JSON
    // (initialize writes the default settings in its place). The settings
    // the client writes by default hold 111 bytes.
    static constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

    static Services& instance();

    // Opens the client's files below dataPath (created when missing).
    Status initialize(const std::string& dataPath, const std::string& cachePath, const Proxy& proxy);
    bool initialized() const;

    Status handshake(const std::string& platform, const std::string& applicationId,
                     const std::string& applicationVersion, const std::string& deviceName,
                     const std::string& locale, const std::string& storeName, const std::string& storeName2,
                     const std::string& bundleId, std::string& message, std::string& messageTimestamp,
                     std::vector<std::string>& syncSources);

    // Answers a JSON object text with the members of the request object.
    Status getDeviceInfo(const std::string& request, std::string& reply);

    std::string getStoredUserName() const;
    Status login(const Credentials& credentials);
    Status logout();
    Status registerUser(const std::string& email, const Credentials& credentials);

    // One test session: begin with the descriptor, end with the result group.
    Status testBegin(const std::string& descriptorJson);
    Status endTest(const std::string& resultJson);

    // Test support.
    void setFaults(const Faults& faults);
    Faults faults() const;
    // Forgets the data folder and every state (as a fresh process would).
    void reset();
    std::string journalPath() const;

private:
    Services();
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    struct State;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace wirebox
