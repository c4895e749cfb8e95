#pragma once
// A recording stand-in for the session platform. The power request and the
// order of the platform calls cannot be observed on a real machine here (the
// X server keeps a suspension private to the client, and a failing request
// cannot be provoked), so the order tests use this record of calls.

#include <platform/session/session_platform.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

class RecordingPlatform : public platform::SessionPlatform {
public:
    platform::ScreenTimeouts timeouts{300, 400, 500, 600};
    bool timeoutsReadable = true;
    bool powerRequestWorks = true;
    bool brightnessReadable = true;
    bool brightnessWritable = true;
    int brightness = 40;

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    bool readTimeouts(platform::ScreenTimeouts& out) override
    {
        record("readTimeouts");
        if (!timeoutsReadable)
            return false;
        out = timeouts;
        return true;
    }
    void writeTimeouts(const platform::ScreenTimeouts& in) override
    {
        std::ostringstream text;
        text << "writeTimeouts " << in.lowPower << " " << in.suspend << " " << in.powerOff << " "
             << in.screenSaver;
        record(text.str());
        timeouts = in;
    }
    bool createPowerRequest() override
    {
        record("createPowerRequest");
        return powerRequestWorks;
    }
    void setPowerRequest() override { record("setPowerRequest"); }
    void clearPowerRequest() override { record("clearPowerRequest"); }
    void showCursor(bool show) override { record(show ? "showCursor 1" : "showCursor 0"); }
    bool readBrightness(int& level) override
    {
        record("readBrightness");
        if (!brightnessReadable)
            return false;
        level = brightness;
        return true;
    }
    bool writeBrightness(int level) override
    {
        record("writeBrightness " + std::to_string(level));
        if (!brightnessWritable)
            return false;
        brightness = level;
        return true;
    }

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Hands every call to a recording platform that outlives the TestMode owning
// this forwarder, so that a test can look at what the destructor did.
class ForwardingPlatform : public platform::SessionPlatform {
public:
    explicit ForwardingPlatform(RecordingPlatform& target) : m_target(target) {}
    bool readTimeouts(platform::ScreenTimeouts& out) override { return m_target.readTimeouts(out); }
    void writeTimeouts(const platform::ScreenTimeouts& in) override { m_target.writeTimeouts(in); }
    bool createPowerRequest() override { return m_target.createPowerRequest(); }
    void setPowerRequest() override { m_target.setPowerRequest(); }
    void clearPowerRequest() override { m_target.clearPowerRequest(); }
    void showCursor(bool show) override { m_target.showCursor(show); }
    bool readBrightness(int& level) override { return m_target.readBrightness(level); }
    bool writeBrightness(int level) override { return m_target.writeBrightness(level); }

private:
    RecordingPlatform& m_target;
};
