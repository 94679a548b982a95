#ifndef RECORDCONVERTER_H
#define RECORDCONVERTER_H

#include "CDataValue.h"
#include "cmcore_global.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <tuple>
#include <type_traits>
#include <utility>

// Request and result records travel as CDataValue maps. Each record is a plain struct with a field
// table (key, member; the type follows from the member), declared once beside the struct with
// CM_DECLARE_RECORD; the two generic functions below convert every record through its table, so a
// sender and a receiver always agree on the keys.
//
// Member types and how they are stored:
//   int -> int, qint64 -> int64, bool, double, QString -> string, QDate -> date,
//   quintptr -> address (64-bit, never truncated), QStringList / QList<int> / QVector<...> -> array,
//   QHash<QString, QString> -> map in sorted key order, a record -> map, a list of records -> array
//   of maps.

template<class R>
struct RecordFields;  // specialised by CM_DECLARE_RECORD

template<class R, class M>
struct RecordField
{
    const char *key;
    M R::*member;
};

// Declares the field table of a record: CM_DECLARE_RECORD(BLFoo, CM_FIELD(nA), CM_FIELD(strB)).
// The key of a field is its member name.
#define CM_FIELD(member) \
    RecordField<Record, std::remove_cv_t<decltype(Record::member)>> { #member, &Record::member }
#define CM_DECLARE_RECORD(R, ...)                                         \
    template<>                                                            \
    struct RecordFields<R>                                                \
    {                                                                     \
        using Record = R;                                                 \
        static constexpr const char *name() { return #R; }                \
        static auto fields() { return std::make_tuple(__VA_ARGS__); }     \
    };

namespace RecordCodec {

template<class T, class = void>
struct IsRecord : std::false_type
{
};
template<class T>
struct IsRecord<T, std::void_t<decltype(RecordFields<T>::fields())>> : std::true_type
{
};

// Calls f(key, member pointer) for each field of R, in field order.
template<class R, class F>
void forEachField(F &&f)
{
    std::apply([&f](const auto &...field) { (f(field.key, field.member), ...); }, RecordFields<R>::fields());
}

template<class T, class = void>
struct Codec;

#define CM_SCALAR_CODEC(T, Name, Write, Read)                                      \
    template<>                                                                     \
    struct Codec<T>                                                                \
    {                                                                              \
        static QString typeName() { return QStringLiteral(Name); }                 \
        static CDataValue write(const T &v) { return Write; }                      \
        static void read(const CDataValue &v, T &out) { out = Read; }              \
        static bool equal(const T &a, const T &b) { return a == b; }               \
    };

CM_SCALAR_CODEC(int, "int", CDataValue(v), v.asInt())
CM_SCALAR_CODEC(qint64, "int64", CDataValue(v), v.asInt64())
CM_SCALAR_CODEC(bool, "bool", CDataValue(v), v.asBool())
CM_SCALAR_CODEC(QString, "text", CDataValue(v), v.asQString())
CM_SCALAR_CODEC(QDate, "date", CDataValue(v), v.asDate())
CM_SCALAR_CODEC(quintptr, "address", CDataValue(reinterpret_cast<const void *>(v)), v.asAddress())
#undef CM_SCALAR_CODEC

template<>
struct Codec<double>
{
    static QString typeName() { return QStringLiteral("double"); }
    static CDataValue write(double v) { return CDataValue(v); }
    static void read(const CDataValue &v, double &out) { out = v.asDouble(); }
    // Bitwise, so that a NaN read back counts as the NaN written.
    static bool equal(double a, double b) { return a == b || (a != a && b != b); }
};

template<class List, class E>
struct ListCodec
{
    static QString typeName() { return QStringLiteral("list<%1>").arg(Codec<E>::typeName()); }
    static CDataValue write(const List &list)
    {
        CDataValue array(VALUE_TYPE_ARRAY);
        for (const E &e : list)
            array.arrayAppend(Codec<E>::write(e));
        return array;
    }
    // Anything but an array reads as an empty list; an element that does not convert keeps its place
    // with its default value.
    static void read(const CDataValue &v, List &out)
    {
        out = List();
        if (!v.isArray())
            return;
        const unsigned int n = v.arrayCount();
        out.reserve(int(n));
        for (unsigned int i = 0; i < n; ++i) {
            E e{};
            Codec<E>::read(v.arrayGet(i), e);
            out.append(e);
        }
    }
    static bool equal(const List &a, const List &b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            if (!Codec<E>::equal(a.at(i), b.at(i)))
                return false;
        }
        return true;
    }
};

template<class E>
struct Codec<QList<E>> : ListCodec<QList<E>, E>
{
};
template<class E>
struct Codec<QVector<E>> : ListCodec<QVector<E>, E>
{
};
template<>
struct Codec<QStringList> : ListCodec<QStringList, QString>
{
};

template<>
struct CMCORE_EXPORT Codec<QHash<QString, QString>>
{
    using Hash = QHash<QString, QString>;
    static QString typeName() { return QStringLiteral("hash<text,text>"); }
    static CDataValue write(const Hash &hash);
    // Of keys stored twice the first counts, as for every map lookup.
    static void read(const CDataValue &v, Hash &out);
    static bool equal(const Hash &a, const Hash &b) { return a == b; }
};

template<class R>
struct Codec<R, std::enable_if_t<IsRecord<R>::value>>
{
    static QString typeName() { return QString::fromLatin1(RecordFields<R>::name()); }
    static CDataValue write(const R &r);
    static void read(const CDataValue &v, R &out);
    static bool equal(const R &a, const R &b)
    {
        bool same = true;
        forEachField<R>([&](const char *, auto member) {
            using M = std::remove_reference_t<decltype(a.*member)>;
            same = same && Codec<std::remove_cv_t<M>>::equal(a.*member, b.*member);
        });
        return same;
    }
};

template<class R>
CDataValue Codec<R, std::enable_if_t<IsRecord<R>::value>>::write(const R &r)
{
    CDataValue map(VALUE_TYPE_MAP);
    forEachField<R>([&](const char *key, auto member) {
        using M = std::remove_cv_t<std::remove_reference_t<decltype(r.*member)>>;
        map.mapSet(key, Codec<M>::write(r.*member), false);
    });
    return map;
}

template<class R>
void Codec<R, std::enable_if_t<IsRecord<R>::value>>::read(const CDataValue &v, R &out)
{
    out = R();
    if (!v.isObject())
        return;
    forEachField<R>([&](const char *key, auto member) {
        using M = std::remove_cv_t<std::remove_reference_t<decltype(out.*member)>>;
        Codec<M>::read(v.mapGet(key), out.*member);
    });
}

// One row of a record's layout: its key and the name of its stored type ("int", "text",
// "list<BLPbItem>", ...), as the key catalogue lists it.
struct FieldRow
{
    QString key;
    QString type;
    bool operator==(const FieldRow &o) const { return key == o.key && type == o.type; }
};

template<class R>
QList<FieldRow> fieldRows()
{
    QList<FieldRow> rows;
    forEachField<R>([&rows](const char *key, auto member) {
        using M = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<R &>().*member)>>;
        rows.append({QString::fromLatin1(key), Codec<M>::typeName()});
    });
    return rows;
}

// Field by field comparison of two records of the same kind.
template<class R>
bool recordEquals(const R &a, const R &b)
{
    return Codec<R>::equal(a, b);
}

} // namespace RecordCodec

// The record as a map, keys in field order; out is replaced whatever it held.
template<class R, class = std::enable_if_t<RecordCodec::IsRecord<R>::value>>
void GetDataValueFromStruct(const R &record, CDataValue &out)
{
    out = RecordCodec::Codec<R>::write(record);
}

// Reads every field by key, with CDataValue's conversions: a missing or mistyped entry gives 0,
// false or empty, unknown keys are ignored. False, with the record at its defaults, when value is
// not a map.
template<class R, class = std::enable_if_t<RecordCodec::IsRecord<R>::value>>
bool GetStructFromDataValue(const CDataValue &value, R &record)
{
    RecordCodec::Codec<R>::read(value, record);
    return value.isObject();
}

#endif // RECORDCONVERTER_H
