// The main() of the tests that use the plug-in fixture; a test that defines its own main() (to
// choose what the fixture makes) keeps this one out of the link.
#include "tests/support/plugin_environment.h"

int main(int argc, char** argv) {
    return hosttest::runTests(argc, argv, hosttest::MainThreadContext::Make);
}
