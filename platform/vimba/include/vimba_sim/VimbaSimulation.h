#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "VmbC/VmbCommonTypes.h"
#include "simcam/StreamSettings.h"

// Controls of the simulated Vimba X system, for tests and demonstrations. The number of
// cameras comes from MORVALEN_SIM_VIMBA_CAMERAS (0 when unset); MORVALEN_SIM_VIMBA_STARTUP_ERROR
// set to a result code makes VmbSystem::Startup return it.
namespace vimba_sim {

// Number of simulated cameras the next camera listing reports. Cameras keep their handles
// across listings; camera i has the ID "DEV_SIM_<i>" and the name "Allied Vision Sim-<i>".
void set_camera_count(unsigned count);
unsigned camera_count();

// Image size and frame rate of cameras created from now on.
void set_stream_settings(const simcam::StreamSettings& settings);

// Calls that fail with the given code until the control is cleared (VmbErrorSuccess).
void fail_startup(VmbErrorType code);
void fail_open(VmbErrorType code);
void fail_start_capture(VmbErrorType code);
void fail_feature_writes(VmbErrorType code);  // SetValue and RunCommand
// The next `count` frame reads (GetWidth, GetHeight, GetBuffer) fail with `code`.
void fail_frame_reads(VmbErrorType code, unsigned count);
// Cameras have no interface while this is set (GetInterface gives VmbErrorNotAvailable).
void set_cameras_without_interface(bool without);

// QueueFrame called from a frame callback first sleeps this long, so that a callback is
// surely under way when the application stops.
void set_requeue_delay(std::chrono::milliseconds delay);

// Clears every failure control, the requeue delay and the call record, keeps the cameras.
void reset_controls();

// The SDK calls made on cameras, in order, as "Open", "GetFeatureByName PayloadSize",
// "RunCommand AcquisitionStart", "AnnounceFrame", "StartCapture", "QueueFrame",
// "RegisterObserver", "UnregisterObserver", "EndCapture", "FlushQueue", "RevokeAllFrames",
// "Close" ... QueueFrame calls made from a frame callback are not recorded.
std::vector<std::string> calls();
void clear_calls();

// Counters since the process started.
std::uint64_t frames_delivered();   // handed to an observer
std::uint64_t frames_lost();        // streamed while no frame was queued
std::uint64_t callback_exceptions();  // exceptions that left an observer's FrameReceived
// Delivery callbacks running right now.
int callbacks_running();

}  // namespace vimba_sim
