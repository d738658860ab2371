// Entry of every test program: the one application object the framework
// expects, then the tests.
#include <gtest/gtest.h>

#include "Framework.h"

namespace {
class TestApplication : public CWinApp {
};
TestApplication application;
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
