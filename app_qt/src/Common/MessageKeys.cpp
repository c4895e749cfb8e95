/*
 * Builds the key list on the first call and hands every caller the same vector by reference; its
 * entries follow the order of the header's definitions.
 */
#include "Common/MessageKeys.h"

namespace MessageKeys {

const std::vector<std::string>& all()
{
    static const std::vector<std::string> keys = {
        AlreadyRunning,     BatteryConnected,   BenchmarkError,      STATUS_CANNOT_CREATE_TEST,
        DatabaseError,      EmailTakenDialog,   FocusLost,           InternalError,
        InvalidCredentials, InvalidEmailDialog, NetworkError,        OutdatedDialog,
        PrimaryScreen,      SyncErrorDialog,    UsernameTakenDialog, DataNotUpdated,
    };
    return keys;
}

} // namespace MessageKeys
