/*
 * Declares the API classes and their handle types without defining them, so headers can hold
 * handles to each other's classes without including one another in a circle.
 */
#pragma once

#include <memory>

namespace VmbCPP {

// The SDK's reference-counted handle.
template <typename T>
using shared_ptr = std::shared_ptr<T>;

class Camera;
class Feature;
class Frame;
class IFrameObserver;
class Interface;
class TransportLayer;

using CameraPtr = shared_ptr<Camera>;
using FeaturePtr = shared_ptr<Feature>;
using FramePtr = shared_ptr<Frame>;
using IFrameObserverPtr = shared_ptr<IFrameObserver>;
using InterfacePtr = shared_ptr<Interface>;
using TransportLayerPtr = shared_ptr<TransportLayer>;

}  // namespace VmbCPP
