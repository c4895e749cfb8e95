#pragma once
// What the end-to-end tests share: the networked configuration with its
// descriptor, data and synchronised folders below a temporary folder (the
// plug-ins come from the program's own folders; the user's cache location
// stays as it is, PoCL keeps its kernel cache there), and the local
// result-service client's settings naming a data server's manifest.

#include "service_test_support.h"

#include "ServiceLayer/CommunityApplicationConfig.h"

#include <zo/json.h>

#include <QDir>

#include <string>

namespace svctest {

class EndToEndConfig : public CommunityApplicationConfig {
public:
    explicit EndToEndConfig(std::string root) : m_root(std::move(root)) {}

    std::string configPath() const override { return m_root + "/descriptors"; }
    std::string appDataPath() const override { return m_root + "/data"; }
    std::string synchronizationPath() const override { return m_root + "/synchronized"; }

    // Creates the data and descriptor folders and writes "wirebox.json" with
    // the server message and the manifest URL.
    void writeServiceSettings(const std::string& manifestUrl, const std::string& message,
                              const std::string& messageTimestamp = std::string()) const
    {
        QDir().mkpath(QString::fromStdString(appDataPath()));
        QDir().mkpath(QString::fromStdString(configPath()));
        zo::JsonValue settings;
        settings["message"] = message;
        if (!messageTimestamp.empty())
            settings["message_timestamp"] = messageTimestamp;
        settings["sync_urls"].resize(0);
        settings["sync_urls"].push_back(manifestUrl);
        writeFile(appDataPath() + "/wirebox.json", settings.toString(true));
    }

private:
    std::string m_root;
};

} // namespace svctest
