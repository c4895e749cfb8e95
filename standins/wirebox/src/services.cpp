/*
 * Answers a service client's calls from JSON files in one data directory: settings, accounts, the
 * remembered user and an event journal. initialize has to come first, because it sets that
 * directory; handshake, log-in, sign-up and the test calls refuse to work before it, and endTest
 * also needs an earlier testBegin. Log-in and sign-up meet in the account file and the password
 * hash helpers. The methods share one State guarded by mutex_, which is not recursive, so code
 * holding the lock must not call another method that takes it. Codes set through setFaults make
 * chosen calls fail.
 */
#include <wirebox/services.h>

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <platform/fd_write.h>

#include <Poco/DigestEngine.h>
#include <Poco/HMACEngine.h>
#include <Poco/PBKDF2Engine.h>
#include <Poco/RandomStream.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QCL_DATA_SERVER_PORT
#define QCL_DATA_SERVER_PORT 47811
#endif

namespace wirebox {

namespace {

const char* kSettingsFile = "wirebox.json";
const char* kAccountsFile = "wirebox_accounts.json";
const char* kUserFile = "wirebox_user.json";
const char* kJournalFile = "wirebox_journal.jsonl";
// Rounds of the password hash. New accounts get kHashIterations; a stored
// count outside [kHashIterations, kMaxHashIterations] is a damaged record:
// fewer would weaken the hash, more would stall the log-in.
const int kHashIterations = 100000;
const int kMaxHashIterations = 1000000;

// Gives Poco's HMAC and PBKDF2 templates what they need at compile time: the block and digest
// sizes of SHA-256 in bytes, and a constructor without arguments that fixes the algorithm.
class Sha256Engine : public Poco::SHA2Engine {
public:
    enum { BLOCK_SIZE = 64, DIGEST_SIZE = 32 };
    Sha256Engine() : Poco::SHA2Engine(SHA_256) {}
};

// The marker is %s although the port is an integer: zo::format::str renders its arguments through
// a stream, so 47811 becomes its decimal digits.
std::string defaultSyncUrl()
{
    return zo::format::str("http://127.0.0.1:%s/manifest.json", QCL_DATA_SERVER_PORT);
}

// Derives 32 bytes with PBKDF2 over HMAC-SHA-256 and returns them as 64 hex digits. The salt goes
// in as its stored text, not decoded to bytes; changing that, or the length, would make existing
// account records stop matching.
std::string hashPassword(const std::string& password, const std::string& salt, int iterations)
{
    Poco::PBKDF2Engine<Poco::HMACEngine<Sha256Engine>> engine(salt, static_cast<unsigned>(iterations), 32);
    engine.update(password);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

// Turns 16 random bytes into 32 hex digits, so that the salt can be stored as plain JSON text.
std::string randomSalt()
{
    Poco::RandomInputStream random;
    unsigned char bytes[16];
    random.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    return Poco::DigestEngine::digestToHex(Poco::DigestEngine::Digest(bytes, bytes + sizeof(bytes)));
}

// Compares two texts in time that does not depend on where they differ.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all positions instead of leaving at the first one. For "ab"
    // and "ac" the last step adds 0x62 ^ 0x63 = 1, so diff ends non-zero.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string lower(std::string s)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool plausibleEmail(const std::string& email)
{
    const size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const size_t dot = email.find('.', at + 2);
    if (dot == std::string::npos || dot + 1 >= email.size())
        return false;
    return std::none_of(email.begin(), email.end(), [](unsigned char c) { return std::isspace(c); });
}

bool readJsonFile(const std::string& path, zo::JsonValue& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    return out.fromString(ss.str());
}

// The settings file within Services::kMaxSettingsBytes; a larger one is
// refused with an error naming it, before anything of it is parsed.
bool readSettingsFile(const std::string& path, zo::JsonValue& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // One byte more than the limit is asked for, so a file that is too large shows itself by
    // filling the buffer, without being read to its end. A shorter file ends the read early, and
    // gcount then gives its true length.
    std::string text(Services::kMaxSettingsBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > Services::kMaxSettingsBytes) {
        zo::log::Logger::log(zo::log::kError,
                             zo::format::str("Settings file larger than %s bytes, refused: %s",
                                             Services::kMaxSettingsBytes, path));
        return false;
    }
    return out.fromString(text);
}

// Writes aside and renames, so a crash never leaves a half-written file. The
// side file is created with its final mode (0600 for a private file), so its
// content is never readable by others, not even while it is being written;
// a failed write removes it.
bool writeFileAtomically(const std::string& path, const std::string& text, bool privateFile)
{
    const std::string tmp = path + ".tmp";
    const mode_t mode = privateFile ? 0600 : 0644;
    ::unlink(tmp.c_str());
    // O_EXCL insists on a new file, which is why a side file left by an earlier crash is unlinked
    // first.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    // The umask may have taken bits from the mode given to open, so fchmod sets it exactly for a
    // private file. fsync comes before the rename, so the new name does not replace the old
    // content before the data has been flushed.
    bool ok = (!privateFile || ::fchmod(fd, mode) == 0) && platform::writeAll(fd, text) && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write; otherwise the
    // descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

// The stored round count when it is an integer the client could have written.
bool storedIterations(const zo::JsonValue& value, int& iterations)
{
    if (!value.isNumber())
        return false;
    const double n = value.number();
    // Written as a negated range so that NaN, which fails every comparison, is refused too. 100000
    // passes, 99999 and 100000.5 do not. As kHashIterations is the lower bound, raising it makes
    // records with the older count count as damaged.
    if (!(n >= kHashIterations && n <= kMaxHashIterations) || std::floor(n) != n)
        return false;
    iterations = static_cast<int>(n);
    return true;
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string Status::toString() const
{
    if (code == 0)
        return text_;
    return zo::format::str("%s (%s)", text_, code);
}

// Everything the service remembers between calls. Its member functions take no lock; the calling
// Services method must already hold mutex_.
struct Services::State {
    std::string dataPath;
    bool initialized = false;
    bool sessionOpen = false;
    Faults faults;
    std::string storedUser;

    std::string file(const char* name) const { return dataPath + "/" + name; }

    // Appends one event as a line of its own. A payload that parses as JSON is embedded as a tree,
    // any other is kept as a string, so a malformed payload still leaves a record.
    void journal(const char* event, const std::string& payload) const
    {
        zo::JsonValue entry;
        entry["event"] = event;
        // JsonValue stores numbers as double, which holds present-day millisecond counts exactly,
        // as they are far below 2^53.
        entry["time"] = static_cast<double>(nowMs());
        zo::JsonValue parsed;
        if (parsed.fromString(payload))
            entry["data"] = parsed;
        else
            entry["data"] = payload;
        std::ofstream out(file(kJournalFile), std::ios::binary | std::ios::app);
        out << entry.toString() << "\n";
    }
};

Services::Services() : state_(new State) {}
// Defined here, where State is a complete type, because the owning pointer must be able to delete
// it.
Services::~Services() = default;

Services& Services::instance()
{
    static Services services;
    return services;
}

Status Services::initialize(const std::string& dataPath, const std::string& cachePath, const Proxy& proxy)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_->dataPath = dataPath.empty() ? std::string(".") : dataPath;
    // Drops trailing slashes, as file() adds its own: "/data//" becomes "/data". The size test
    // keeps the root directory "/" from becoming empty.
    while (state_->dataPath.size() > 1 && state_->dataPath.back() == '/')
        state_->dataPath.pop_back();
    // Created private: it holds the accounts and the remembered user name.
    ::mkdir(state_->dataPath.c_str(), 0700);

    zo::JsonValue settings;
    // An absent, oversized or unparseable file is replaced by defaults with an empty message and
    // one sync address. handshake reads the file again, so it must exist even on a first start.
    if (!readSettingsFile(state_->file(kSettingsFile), settings)) {
        settings = zo::JsonValue();
        settings["message"] = "";
        settings["message_timestamp"] = "";
        settings["sync_urls"].push_back(defaultSyncUrl());
        writeFileAtomically(state_->file(kSettingsFile), settings.toString(true), false);
    }
    zo::JsonValue user;
    state_->storedUser.clear();
    if (readJsonFile(state_->file(kUserFile), user))
        state_->storedUser = user["username"].stringD("");
    state_->initialized = true;
    // Initializing again drops an open test session, but leaves the faults as they were set.
    state_->sessionOpen = false;
    return Status();
}

bool Services::initialized() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The notInitialized fault hides a completed initialize without undoing it; clearing the fault
    // makes the client ready again.
    return state_->initialized && !state_->faults.notInitialized;
}

Status Services::handshake(const std::string& platform, const std::string& applicationId,
                           const std::string& applicationVersion, const std::string& deviceName,
                           const std::string& locale, const std::string& storeName,
                           const std::string& storeName2, const std::string& bundleId, std::string& message,
                           std::string& messageTimestamp, std::vector<std::string>& syncSources)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized || state_->faults.notInitialized)
        return Status(-1, "Service client is not initialized");
    if (state_->faults.handshakeCode != 0)
        return Status(state_->faults.handshakeCode, state_->faults.handshakeCode == Status::kOutdated
                                                        ? "Client version is outdated"
                                                        : "Handshake refused");
    zo::JsonValue settings;
    // Read anew on each handshake, so edits to the file count without another initialize. The
    // output arguments are first touched after this check, so a failed handshake leaves them
    // unchanged.
    if (!readSettingsFile(state_->file(kSettingsFile), settings) || !settings.isObject())
        return Status(-1, "Cannot read " + state_->file(kSettingsFile));
    message = settings["message"].stringD("");
    messageTimestamp = settings["message_timestamp"].stringD("");
    syncSources.clear();
    // When the member is absent this lookup adds a null, whose size is 0, and the caller gets an
    // empty list. Entries that are not strings are skipped.
    const zo::JsonValue& urls = settings["sync_urls"];
    for (size_t i = 0; i < urls.size(); ++i)
        if (urls[i].isString())
            syncSources.push_back(urls[i].string());
    return Status();
}

// Parses the request and hands the same object back as freshly written JSON text; reply stays
// untouched on failure.
Status Services::getDeviceInfo(const std::string& request, std::string& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized || state_->faults.notInitialized)
        return Status(-1, "Service client is not initialized");
    if (state_->faults.deviceInfoCode != 0)
        return Status(state_->faults.deviceInfoCode, "Device information refused");
    zo::JsonValue value;
    if (!value.fromString(request) || !value.isObject())
        return Status(-1, "Device information is not a JSON object");
    reply = value.toString();
    return Status();
}

std::string Services::getStoredUserName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->storedUser;
}

Status Services::login(const Credentials& credentials)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized)
        return Status(-1, "Service client is not initialized");
    if (state_->faults.loginCode != 0)
        return Status(state_->faults.loginCode, "Log-in refused");
    // Without an account file the value stays null, the user list is empty and the log-in ends as
    // invalid credentials.
    zo::JsonValue accounts;
    readJsonFile(state_->file(kAccountsFile), accounts);
    const zo::JsonValue& users = accounts["users"];
    for (size_t i = 0; i < users.size(); ++i) {
        const zo::JsonValue& u = users[i];
        if (lower(u["username"].stringD("")) != lower(credentials.username))
            continue;
        int iterations = 0;
        if (!storedIterations(u["iterations"], iterations)) {
            zo::log::Logger::log(zo::log::kError,
                                 zo::format::str("Damaged account record in %s: bad round count",
                                                 state_->file(kAccountsFile)));
            return Status(-1, "The account record is damaged");
        }
        const std::string hash = hashPassword(credentials.password, u["salt"].stringD(""), iterations);
        // A wrong password leaves the loop for the same status that an unknown name gets, so the
        // reply does not tell which of the two was wrong.
        if (!sameText(hash, u["hash"].stringD("")))
            break;
        // Keeps the spelling from the account record, not the one typed: names match without
        // regard to case, so "ANNA" logs in as a stored "Anna".
        state_->storedUser = u["username"].stringD("");
        zo::JsonValue user;
        user["username"] = state_->storedUser;
        writeFileAtomically(state_->file(kUserFile), user.toString(), true);
        return Status();
    }
    return Status(Status::kInvalidCredentials, "Invalid user name or password");
}

Status Services::logout()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_->faults.logoutCode != 0)
        return Status(state_->faults.logoutCode, "Log-out refused");
    state_->storedUser.clear();
    // Before initialize the path is empty, and file() would then name a file in the root
    // directory.
    if (!state_->dataPath.empty())
        std::remove(state_->file(kUserFile).c_str());
    return Status();
}

Status Services::registerUser(const std::string& email, const Credentials& credentials)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized)
        return Status(-1, "Service client is not initialized");
    if (state_->faults.registerCode != 0)
        return Status(state_->faults.registerCode, "Sign-up refused");
    zo::JsonValue accounts;
    readJsonFile(state_->file(kAccountsFile), accounts);
    if (!accounts.isObject())
        accounts = zo::JsonValue();

    // Problems are OR-ed together so that one reply can carry several, such as a bad e-mail
    // address along with an empty password. Callers have to test bits, not compare the code for
    // equality.
    int bits = 0;
    if (credentials.username.empty() || credentials.password.empty())
        bits |= Status::kInvalidCredentials;
    if (!plausibleEmail(email))
        bits |= Status::kInvalidEmail;
    const zo::JsonValue& users = accounts["users"];
    for (size_t i = 0; i < users.size(); ++i) {
        if (lower(users[i]["username"].stringD("")) == lower(credentials.username))
            bits |= Status::kUsernameTaken;
        if (lower(users[i]["email"].stringD("")) == lower(email))
            bits |= Status::kEmailTaken;
    }
    if (bits != 0)
        return Status(bits, "Sign-up refused");

    zo::JsonValue entry;
    entry["username"] = credentials.username;
    entry["email"] = email;
    entry["salt"] = randomSalt();
    entry["iterations"] = kHashIterations;
    // The round count and salt are stored beside the hash because login needs both to compute it
    // again.
    entry["hash"] = hashPassword(credentials.password, entry["salt"].string(), kHashIterations);
    accounts["users"].push_back(entry);
    // The new account counts only once it is on disk. Signing up does not log the user in:
    // storedUser stays as it was.
    if (!writeFileAtomically(state_->file(kAccountsFile), accounts.toString(true), true))
        return Status(-1, "Cannot write the account file");
    return Status();
}

Status Services::testBegin(const std::string& descriptorJson)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized || state_->faults.notInitialized)
        return Status(-1, "Service client is not initialized");
    if (state_->faults.refuseBegin)
        return Status(-1, "Test session refused");
    // A refused begin never gets here, so it leaves the session flag alone. A begin during an open
    // session is accepted and journalled again.
    state_->sessionOpen = true;
    state_->journal("begin", descriptorJson);
    return Status();
}

Status Services::endTest(const std::string& resultJson)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_->initialized || state_->faults.notInitialized)
        return Status(-1, "Service client is not initialized");
    if (!state_->sessionOpen)
        return Status(-1, "No test session is open");
    // Closed before the refusal is checked, so a refused end also uses up the session: a second
    // endTest reports that none is open, and nothing is journalled.
    state_->sessionOpen = false;
    if (state_->faults.refuseEnd)
        return Status(-1, "Test results refused");
    state_->journal("end", resultJson);
    return Status();
}

// Replaces the whole set. To change one fault and keep the others, take the result of faults(),
// alter it and pass it back.
void Services::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_->faults = faults;
}

Faults Services::faults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return state_->faults;
}

// Forgets the directory, faults, session and user name but leaves the files on disk; initialize
// must run again before further use.
void Services::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    state_.reset(new State);
}

std::string Services::journalPath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty until initialize has set a directory. The journal file itself may not exist yet, as
    // the first event creates it.
    return state_->dataPath.empty() ? std::string() : state_->file(kJournalFile);
}

} // namespace wirebox
