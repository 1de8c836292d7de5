// Prints the camera listing as --list-cameras does, in a process of its own, so that the
// once-per-process start-up of the back-ends can be seen. --fake-aravis also offers aravis's
// Fake camera; --twice lists a second time.
#include <arv.h>

#include <cstring>
#include <iostream>

#include "CameraRegistry.h"

int main(int argc, char** argv) {
    bool twice = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fake-aravis") == 0) {
            arv_enable_interface("Fake");
        } else if (std::strcmp(argv[i], "--twice") == 0) {
            twice = true;
        }
    }
    list_cameras(std::cout);
    if (twice) {
        list_cameras(std::cout);
    }
    return 0;
}
