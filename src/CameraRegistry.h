#pragma once

#include <ostream>
#include <vector>

class CameraAPI;

// The camera back-ends of the process, created on the first call in the order Vimba X,
// aravis, neoAPI. Main thread only.
std::vector<CameraAPI*>& camera_apis();

// The --list-cameras listing: each back-end's name, then "- " index ": " display name per
// camera, or "- [no cameras found for this API]".
void list_cameras(std::ostream& out);
