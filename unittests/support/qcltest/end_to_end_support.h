#pragma once
// What the end-to-end tests share: the networked configuration with its
// descriptor, data and synchronised folders below a temporary folder (the
// plug-ins come from the program's own folders; the user's cache location
// stays as it is, PoCL keeps its kernel cache there), and the local
// result-service client's settings naming a data server's manifest.

#include "service_test_support.h"

#include "ServiceLayer/editions/CommunityApplicationConfig.h"

#include <dataserver/data_server.h>
#include <wirebox/services.h>
#include <zo/json.h>

#include <QDir>
#include <QTemporaryDir>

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

// What every end-to-end run starts from: a fresh local result-service
// client, a loopback data server serving a data folder (started), and a
// temporary folder for the configuration's folders.
struct ServedDataFolder {
    explicit ServedDataFolder(const std::string& dataFolder) : server(serverOptions(dataFolder))
    {
        wirebox::Services::instance().reset();
        server.start();
    }

    std::string base() const { return root.path().toStdString(); }
    std::string manifestUrl() const { return server.baseUrl() + "/manifest.json"; }

    QTemporaryDir root;
    dataserver::DataServer server;

private:
    static dataserver::DataServer::Options serverOptions(const std::string& dataFolder)
    {
        dataserver::DataServer::Options options;
        options.root = dataFolder;
        return options;
    }
};

} // namespace svctest
