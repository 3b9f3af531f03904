/*
 * Keeps key and value pairs in a vector in the order they were added, and searches it linearly.
 * Add checks Contains first, so each key appears at most once. NewCollection adds its items in
 * order, so a repeated key in the list throws 457 while the collection is being built.
 */
#include "kit/Collection.h"

#include "common/RunTimeError.h"

namespace orvix {

namespace {
constexpr int KeyAlreadyUsed = 457;
}  // namespace

void Collection::Add(const QString& key, const QVariant& item)
{
    if (Contains(key))
        throw RunTimeError(KeyAlreadyUsed, "This key is already associated with an element of this collection");
    items_.emplace_back(key, item);
}

QVariant Collection::Item(const QString& key) const
{
    for (const auto& [itemKey, value] : items_)
        if (itemKey == key)
            return value;
    // A missing key throws err::InvalidCall rather than returning an empty QVariant.
    throw RunTimeError(err::InvalidCall);
}

bool Collection::Contains(const QString& key) const
{
    for (const auto& entry : items_)
        if (entry.first == key)
            return true;
    return false;
}

QStringList Collection::Keys() const
{
    QStringList keys;
    for (const auto& entry : items_)
        keys << entry.first;
    return keys;
}

CollectionRef NewCollection(std::initializer_list<std::pair<QString, QVariant>> items)
{
    auto collection = std::make_shared<Collection>();
    for (const auto& [key, value] : items)
        collection->Add(key, value);
    return collection;
}

}  // namespace orvix
