// A library that loads but is not a component: it exports no DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int OrvalisNotAComponent() {
    return 42;
}
