// A test plug-in that reports the device configurations as the plug-in side
// sees them: its own copy of the enumeration and of the OpenCL loader (hidden
// symbols, bound to itself). The result text lists every configuration with
// its devices, and for every index the devices of the contexts that the
// index selects, or the enumeration's error.

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <testfw/testbase.h>
#include <zo/json.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string handleText(const void* handle)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%#llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return text;
}

zo::JsonValue deviceList(const std::vector<cl_device_id>& devices)
{
    zo::JsonValue list;
    list.resize(0);
    for (cl_device_id device : devices)
        list.push_back(handleText(device));
    return list;
}

class ConfigProbe : public tfw::TestBase {
public:
    void run() override
    {
        try {
            const std::vector<qx::cl::ConfigInfo> configs = qx::cl::getConfigs();
            zo::JsonValue list;
            list.resize(0);
            zo::JsonValue selected;
            selected.resize(0);
            for (size_t i = 0; i < configs.size(); ++i) {
                zo::JsonValue entry;
                entry["name"] = configs[i].name;
                entry["type"] = configs[i].type;
                entry["enabled"] = configs[i].enabled;
                entry["status"] = configs[i].status;
                entry["version"] = configs[i].version;
                entry["devices"] = deviceList(configs[i].devices);
                list.push_back(entry);

                std::vector<cl_device_id> devices;
                if (qx::cl::ContextList* contexts =
                        qx::cl::getConfig(static_cast<int>(i), true, false, false, false)) {
                    for (qx::cl::Context* context : *contexts) {
                        devices.insert(devices.end(), context->devices.begin(), context->devices.end());
                        delete context;
                    }
                    delete contexts;
                }
                selected.push_back(deviceList(devices));
            }
            result_["configs"] = list;
            result_["selected"] = selected;
        } catch (const qx::cl::Exception& e) {
            result_["error"] = e.text;
        }
    }
    std::string result() override { return result_.toString(); }

private:
    zo::JsonValue result_;
};

} // namespace

TFW_DEFINE_TEST_FACTORY(config_probe, new ConfigProbe)
