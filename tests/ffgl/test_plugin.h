// A small plug-in without GL for driving the dispatcher: it declares one parameter of each kind
// and records what the dispatcher asks of it. Knobs make single operations fail or throw.
#pragma once

#include "ffgl/plugin.h"

#include <string>
#include <vector>

namespace ffgltest {

struct Knobs {
    bool throwInConstructor = false;
    int failSetFloatIndex = -1;
    bool failInitGL = false;
    bool throwInInitGL = false;
    bool throwInProcess = false;
};

// What happened to all TestPlugin objects since the last reset.
struct Record {
    int constructed = 0;
    int destroyed = 0;
    int initGL = 0;
    int deinitGL = 0;
    int connects = 0;
    int disconnects = 0;
    int processed = 0;
    std::vector<std::string> calls; // "float 0 0.5", "text 2 hello", "init", "deinit" in order
    FFGLViewportStruct initViewport = {};
    int live() const { return constructed - destroyed; }
};

Knobs& knobs();
Record& record();
void resetTestPlugin();

// Parameter IDs of the test plug-in.
enum : FFUInt32 {
    kAmount = 0, // standard, declared with 1.5 (clamped to 1), group "Look", range -2..2
    kMode = 1,   // option "A|B|C" with values 0, 10, 20, default 2; separator before element 2
    kLabel = 2,  // text, default "hello"
    kFlash = 3,  // event
    kImage = 4,  // file, extensions png and jpg
    kFlag = 5,   // boolean named with exactly 16 characters, default true
    kParamCount = 6
};

class TestPlugin : public CFFGLPlugin {
public:
    TestPlugin();
    ~TestPlugin() override;

    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* data) override;
    FFResult Connect() override;
    FFResult Disconnect() override;
    FFResult SetFloatParameter(FFUInt32 index, float value) override;
    FFResult SetTextParameter(FFUInt32 index, const char* value) override;
    float GetFloatParameter(FFUInt32 index) override;
    char* GetTextParameter(FFUInt32 index) override;

    void raise(FFUInt32 id, FFUInt64 flags) { RaiseParamEvent(id, flags); }
    const std::string& host() const { return hostName; }
    const std::string& hostVersionText() const { return hostVersion; }
    double time() const { return hostTime; }

private:
    float values_[kParamCount] = {};
    std::string label_;
};

} // namespace ffgltest
