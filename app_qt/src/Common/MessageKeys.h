#pragma once
// The message keys of the application's error and notice boxes. A key is never
// shown itself: it names the dictionary entries key + "Title" (box title) and
// key + "Body" (box text, whose place marker receives the exception text).

#include <string>
#include <vector>

namespace MessageKeys {

// Inline variables: initialised before any later definition of a translation
// unit that includes this header, so other static objects may use them.
inline const std::string AlreadyRunning = "AlreadyRunning";
inline const std::string BatteryConnected = "BatteryConnected";
inline const std::string BenchmarkError = "BenchmarkError";
inline const std::string STATUS_CANNOT_CREATE_TEST = "STATUS_CANNOT_CREATE_TEST";
inline const std::string DatabaseError = "DatabaseError";
inline const std::string EmailTakenDialog = "EmailTakenDialog";
inline const std::string FocusLost = "FocusLost";
inline const std::string InternalError = "InternalError";
inline const std::string InvalidCredentials = "InvalidCredentials";
inline const std::string InvalidEmailDialog = "InvalidEmailDialog";
inline const std::string NetworkError = "NetworkError";
inline const std::string OutdatedDialog = "OutdatedDialog";
inline const std::string PrimaryScreen = "PrimaryScreen";
inline const std::string SyncErrorDialog = "SyncErrorDialog";
inline const std::string UsernameTakenDialog = "UsernameTakenDialog";
// The notice of a start without a data server, with the data of the last
// complete synchronisation; its text is when that synchronisation completed
// (a UTC stamp, empty when unknown), which the box shows as a local time.
inline const std::string DataNotUpdated = "DataNotUpdated";

// The sixteen keys above, in this order.
const std::vector<std::string>& all();

// Dictionary entry names of a key's box.
inline std::string titleEntry(const std::string& key)
{
    return key + "Title";
}
inline std::string bodyEntry(const std::string& key)
{
    return key + "Body";
}

} // namespace MessageKeys
