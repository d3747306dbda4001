#pragma once
// Location: positions (CLLocation) and the location manager (CLLocationManager) with its
// delegate. The device's location state is a setting of the platform (a position, access
// denied, location services off, or position unknown), so tests and scripts choose it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

using CLLocationDegrees = double;
using CLLocationAccuracy = double;

struct CLLocationCoordinate2D {
    CLLocationDegrees latitude = 0;
    CLLocationDegrees longitude = 0;
};

inline constexpr CLLocationAccuracy kCLLocationAccuracyBestForNavigation = -2;
inline constexpr CLLocationAccuracy kCLLocationAccuracyBest = -1;
inline constexpr CLLocationAccuracy kCLLocationAccuracyNearestTenMeters = 10;
inline constexpr CLLocationAccuracy kCLLocationAccuracyHundredMeters = 100;
inline constexpr CLLocationAccuracy kCLLocationAccuracyKilometer = 1000;
inline constexpr CLLocationAccuracy kCLLocationAccuracyThreeKilometers = 3000;

inline const std::string& kCLErrorDomain = *new std::string("kCLErrorDomain");
enum CLError : long {
    kCLErrorLocationUnknown = 0,   // no position yet; the manager keeps trying
    kCLErrorDenied = 1,            // the reader refused access (or location services are off)
};

class CLLocation : public NSObject {
public:
    void initWithLatitude(CLLocationDegrees latitude, CLLocationDegrees longitude);
    CLLocationCoordinate2D coordinate() const { return coordinate_; }
    double timestamp() const { return timestamp_; }   // seconds since 1970
    std::string description() const override;

private:
    CLLocationCoordinate2D coordinate_;
    double timestamp_ = 0;
};

class CLLocationManager;

// The optional update callbacks answer true when the delegate handles them; the defaults
// answer false ("does not answer").
class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    // Systems before 6.
    virtual bool locationManager_didUpdateToLocation_fromLocation(const std::shared_ptr<CLLocationManager>&,
                                                                  const std::shared_ptr<CLLocation>& /*newLocation*/,
                                                                  const std::shared_ptr<CLLocation>& /*oldLocation*/) {
        return false;
    }
    // System 6 and later: the new positions, oldest first.
    virtual bool locationManager_didUpdateLocations(const std::shared_ptr<CLLocationManager>&,
                                                    const std::vector<std::shared_ptr<CLLocation>>& /*locations*/) {
        return false;
    }
    virtual void locationManager_didFailWithError(const std::shared_ptr<CLLocationManager>&,
                                                  const std::shared_ptr<NSError>&) {}
};

// The device's location as the platform reports it.
struct CLDeviceLocationState {
    enum class Kind { Position, Denied, Off, Unknown };
    Kind kind = Kind::Unknown;
    CLLocationCoordinate2D coordinate;
    static CLDeviceLocationState position(double latitude, double longitude) {
        return {Kind::Position, {latitude, longitude}};
    }
};

// While updating, a manager reports on the main run loop, `kCLReportDelay` seconds of the clock
// after it starts (and after each change of the device's state): a position to the update
// callback that matches the system version (when the delegate answers it), or an error: code 1
// when access is denied or location services are off, code 0 while the position is unknown
// (the manager keeps trying and reports a position once there is one).
class CLLocationManager : public NSObject {
public:
    static constexpr double kCLReportDelay = 0.1;
    ~CLLocationManager() override;
    void init() {}

    std::weak_ptr<CLLocationManagerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> d) { delegate_ = std::move(d); }
    CLLocationAccuracy desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(CLLocationAccuracy a) { desiredAccuracy_ = a; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return updating_; }
    // The last position this manager received; null before the first.
    std::shared_ptr<CLLocation> location() const { return location_; }

    // False while the device's location services are off.
    static bool locationServicesEnabled();

    // Settings.
    static void setDeviceLocationState(const CLDeviceLocationState& state);
    static CLDeviceLocationState deviceLocationState();
    // Parses "LAT LON", "denied", "off" or "unknown" (a script step's words) and sets the state;
    // "" on success, else the error.
    static std::string setDeviceLocationStateFromText(const std::string& text);
    // Back to the default (position unknown).
    static void resetForTesting();

private:
    void scheduleReport();
    void report();

    std::weak_ptr<CLLocationManagerDelegate> delegate_;
    CLLocationAccuracy desiredAccuracy_ = kCLLocationAccuracyBest;
    std::shared_ptr<CLLocation> location_;
    bool updating_ = false;
    unsigned long generation_ = 0;   // a stop or a new start cancels the pending report
};
