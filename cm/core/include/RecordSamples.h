#ifndef RECORDSAMPLES_H
#define RECORDSAMPLES_H

#include "RecordConverter.h"

// For tests of records: a record whose every field holds a value different from its default and
// from every other field of the record (integers and addresses beyond 32 bits where the type
// allows, texts beyond Latin-1), so that a round trip shows a lost, swapped or truncated field.
namespace RecordCodec {

template<class T, class = void>
struct Sample;

template<>
struct Sample<int>
{
    static int make(int &seed) { return ++seed; }
};
template<>
struct Sample<qint64>
{
    static qint64 make(int &seed) { return (qint64(1) << 40) + ++seed; }
};
template<>
struct Sample<bool>
{
    static bool make(int &seed) { return ++seed != 0; }
};
template<>
struct Sample<double>
{
    static double make(int &seed) { return ++seed + 0.25; }
};
template<>
struct Sample<QString>
{
    static QString make(int &seed)
    {
        return QStringLiteral("v%1 \u00e4\u20ac").arg(++seed) + QString::fromUcs4(U"\U0001F600");
    }
};
template<>
struct Sample<QDate>
{
    static QDate make(int &seed) { return QDate(2001, 2, 3).addDays(++seed); }
};
template<>
struct Sample<quintptr>
{
    static quintptr make(int &seed) { return (quintptr(0xFFFF) << 48) + quintptr(++seed); }
};
template<class List, class E>
struct ListSample
{
    static List make(int &seed)
    {
        List list;
        list.append(Sample<E>::make(seed));
        list.append(Sample<E>::make(seed));
        return list;
    }
};
template<class E>
struct Sample<QList<E>> : ListSample<QList<E>, E>
{
};
template<class E>
struct Sample<QVector<E>> : ListSample<QVector<E>, E>
{
};
template<>
struct Sample<QStringList> : ListSample<QStringList, QString>
{
};
template<>
struct Sample<QHash<QString, QString>>
{
    static QHash<QString, QString> make(int &seed)
    {
        QHash<QString, QString> hash;
        for (int i = 0; i < 3; ++i) {
            const QString key = Sample<QString>::make(seed);
            hash.insert(key, Sample<QString>::make(seed));
        }
        return hash;
    }
};
template<class R>
struct Sample<R, std::enable_if_t<IsRecord<R>::value>>
{
    static R make(int &seed)
    {
        R r;
        forEachField<R>([&](const char *, auto member) {
            using M = std::remove_cv_t<std::remove_reference_t<decltype(r.*member)>>;
            r.*member = Sample<M>::make(seed);
        });
        return r;
    }
};

template<class R>
R sample(int seed = 0)
{
    return Sample<R>::make(seed);
}

} // namespace RecordCodec

#endif // RECORDSAMPLES_H
