#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace orvix {

// A keyed collection of values in the order they were added, as the calibration routine and its
// dialogs hand their parameters and results to each other. The items are copies.
class Collection {
public:
    // Adds an item at the end; a key already present raises RunTimeError 457.
    void Add(const QString& key, const QVariant& item);
    // The item of `key`; RunTimeError 5 when there is none.
    QVariant Item(const QString& key) const;
    bool Contains(const QString& key) const;
    int Count() const { return static_cast<int>(items_.size()); }
    // The keys in order.
    QStringList Keys() const;

private:
    std::vector<std::pair<QString, QVariant>> items_;
};

// A reference to a collection; empty stands for "nothing".
using CollectionRef = std::shared_ptr<Collection>;

// A new collection of the given items, in order.
CollectionRef NewCollection(std::initializer_list<std::pair<QString, QVariant>> items = {});

// The window that calls the probe calibration: it owns the dialogs and offers the collection
// through which the routine hands them its parameters.
class CalibrationCaller {
public:
    virtual ~CalibrationCaller() = default;
    virtual QWidget* callerWindow() = 0;
    // The link to the arm is being opened or closed: the calibration dialog polls nothing meanwhile.
    virtual bool linkChanging() { return false; }
    // Set and read by name by the calibration routine and its dialogs only.
    CollectionRef cParams;
};

}  // namespace orvix
