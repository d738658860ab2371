// Entry of every test program: the one application object the framework
// expects, then the tests.
#include <gtest/gtest.h>

#include <string>

#include "Framework.h"
#include "containment/AppletHosts.h"

namespace {
class TestApplication : public CWinApp {};
TestApplication application;
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A main window made by a test starts its applet hosts from the program
    // beside the tests, not from the test program itself.
    char path[MAX_PATH * 2] = "";
    ::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string program = path;
    program = program.substr(0, program.find_last_of('\\') + 1) + "Mirvane.exe";
    AppletHosts::SetHostProgram(program.c_str());
    return RUN_ALL_TESTS();
}
