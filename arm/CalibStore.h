#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/RunTimeError.h"

namespace orvix {

// How a driver's store of calibration points comes into being: only through EraseAll (before it
// the store raises RunTimeError 91), or empty on its first use.
enum class CalibStoreCreation { ByErase, OnDemand };

// A driver's ordered store of memorised calibration points.
template <class Point>
class CalibStore {
public:
    explicit CalibStore(CalibStoreCreation creation) : creation_(creation) {}

    // The points; before the store exists: 91, or an empty store made now (see CalibStoreCreation).
    std::vector<Point>& Points()
    {
        if (!points_) {
            if (creation_ == CalibStoreCreation::ByErase)
                throw RunTimeError(err::ObjectNotSet);
            points_.emplace();
        }
        return *points_;
    }
    void Add(Point point) { Points().push_back(std::move(point)); }
    // Drops the last point; an empty store stays as it is.
    void EraseLast()
    {
        std::vector<Point>& points = Points();
        if (!points.empty())
            points.pop_back();
    }
    // A new empty store.
    void EraseAll() { points_.emplace(); }
    // The store as it is, absent before it exists.
    const std::optional<std::vector<Point>>& Stored() const { return points_; }

private:
    CalibStoreCreation creation_;
    std::optional<std::vector<Point>> points_;
};

}  // namespace orvix
