/* Preloaded into test processes of the AddressSanitizer run: dlclose does nothing, so libraries
 * loaded at run time (the plug-in, Mesa's driver) stay mapped until LeakSanitizer's check at
 * exit. Their leaks then carry module names that reports and suppressions can use, instead of
 * "<unknown module>". */
#define EXPORTED __attribute__((visibility("default")))

EXPORTED int dlclose(void* handle);

EXPORTED int dlclose(void* handle) {
    (void)handle;
    return 0;
}
