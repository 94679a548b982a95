/*
 * Checks a value that can hold nothing, a scalar, an array or an ordered map, and so forms trees.
 * Reads convert or fall back to a neutral result. Lookups hand out references into the tree, so
 * several tests turn on node identity: a reference must reach the stored node, and its address
 * must survive changes elsewhere. Others cover key order, duplicates, copies, moves, threads and
 * delivery through a queued signal. Many comparisons use sampleTree, which builds an equal tree on
 * every call and so serves as the expected value too.
 */
#include "CDataValue.h"

#include <QtTest/QtTest>

#include <thread>
#include <vector>

Q_DECLARE_METATYPE(ENUM_VALUE_TYPE)

namespace {

// Builds {a: {x: 1, list: ["first", 2.5]}, b: "text", c: 2^40}. The list is filled through the
// references mapGet returns, which point at the stored node; inner is then copied into the tree.
CDataValue sampleTree()
{
    CDataValue t;
    CDataValue inner;
    inner.mapSet("x", 1);
    inner.mapSet("list", CDataValue(VALUE_TYPE_ARRAY));
    inner.mapGet("list").arrayAppend("first");
    inner.mapGet("list").arrayAppend(2.5);
    t.mapSet("a", inner);
    t.mapSet("b", QStringLiteral("text"));
    t.mapSet("c", CDataValue(qint64(1) << 40));
    return t;
}

} // namespace

class ValueEmitter : public QObject
{
    Q_OBJECT
signals:
    void sent(const CDataValue &value);
};

class TestDataValue : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
    void constructorsAndTypes();
    void missingLookupsReadNull();
    void writesThroughScratchNullAreLost();
    void storedOrderReplaceAndDuplicates_data();
    void storedOrderReplaceAndDuplicates();
    void nonContainersTurnIntoContainers();
    void mapFindIsDepthFirstInStoredOrder();
    void addresses();
    void arrays();
    void copiesAreDeepAndMovesTakeOver();
    void copiesAreIndependentAcrossThreads();
    void largeMap();
    void nodeAddressesStayValid();
    void queuedSignalCarriesValue();
};

// Each row gives one value and what all eight conversions make of it. A conversion that does not
// apply gives false, 0, a null string or an invalid date.
void TestDataValue::conversions_data()
{
    QTest::addColumn<CDataValue>("value");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<uint>("asUInt");
    QTest::addColumn<qint64>("asInt64");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<QString>("asQString");
    QTest::addColumn<quint64>("asAddress");
    QTest::addColumn<QDate>("asDate");

    const QDate none;
    const QDate march1(2024, 3, 1);
    CDataValue array(VALUE_TYPE_ARRAY);
    array.arrayAppend(1);
    CDataValue map;
    map.mapSet("k", 1);

    // clang-format off
    QTest::newRow("null")        << CDataValue()                 << false << 0   << 0u  << qint64(0)   << 0.0   << QString()      << quint64(0) << none;
    QTest::newRow("bool true")   << CDataValue(true)             << true  << 1   << 1u  << qint64(1)   << 1.0   << "true"         << quint64(0) << none;
    QTest::newRow("bool false")  << CDataValue(false)            << false << 0   << 0u  << qint64(0)   << 0.0   << "false"        << quint64(0) << none;
    QTest::newRow("int")         << CDataValue(42)               << true  << 42  << 42u << qint64(42)  << 42.0  << "42"           << quint64(42) << none;
    QTest::newRow("int zero")    << CDataValue(0)                << false << 0   << 0u  << qint64(0)   << 0.0   << "0"            << quint64(0) << none;
    // A negative number has no unsigned or address form and reads as 0 there instead of wrapping
    // round.
    QTest::newRow("int negative")<< CDataValue(-7)               << true  << -7  << 0u  << qint64(-7)  << -7.0  << "-7"           << quint64(0) << none;
    QTest::newRow("int64 small") << CDataValue(qint64(-5))       << true  << -5  << 0u  << qint64(-5)  << -5.0  << "-5"           << quint64(0) << none;
    // A number outside the target's range reads as 0 and is not cut to its low bits, which would
    // make 5368709120 the int 1073741824. In the next row 4000000000 is too big for int but fits
    // uint.
    QTest::newRow("int64 wide")  << CDataValue(qint64(5368709120)) << true << 0  << 0u  << qint64(5368709120) << 5368709120.0 << "5368709120" << quint64(5368709120) << none;
    QTest::newRow("int64 uint")  << CDataValue(qint64(4000000000)) << true << 0  << 4000000000u << qint64(4000000000) << 4e9 << "4000000000" << quint64(4000000000) << none;
    // Fractions are dropped toward zero, so 3.9 gives 3 and -3.9 gives -3. A double does not serve
    // as an address, even a small positive one.
    QTest::newRow("double")      << CDataValue(3.9)              << true  << 3   << 3u  << qint64(3)   << 3.9   << "3.9"          << quint64(0) << none;
    QTest::newRow("double neg")  << CDataValue(-3.9)             << true  << -3  << 0u  << qint64(-3)  << -3.9  << "-3.9"         << quint64(0) << none;
    QTest::newRow("double tenth")<< CDataValue(0.1)              << true  << 0   << 0u  << qint64(0)   << 0.1   << "0.1"          << quint64(0) << none;
    QTest::newRow("double big")  << CDataValue(1e30)             << true  << 0   << 0u  << qint64(0)   << 1e30  << "1e+30"        << quint64(0) << none;
    QTest::newRow("double 5e9")  << CDataValue(5e9)              << true  << 0   << 0u  << qint64(5000000000) << 5e9 << "5e+09" << quint64(0) << none;
    QTest::newRow("double nan")  << CDataValue(qQNaN())          << true  << 0   << 0u  << qint64(0)   << qQNaN() << "nan"        << quint64(0) << none;
    // Text is true when it reads "true", whatever the case of its letters, or "1". Other numbers
    // do not count: "+5" gives the integer 5 but false.
    QTest::newRow("str true")    << CDataValue("TrUe")           << true  << 0   << 0u  << qint64(0)   << 0.0   << "TrUe"         << quint64(0) << none;
    QTest::newRow("str one")     << CDataValue("1")              << true  << 1   << 1u  << qint64(1)   << 1.0   << "1"            << quint64(0) << none;
    QTest::newRow("str yes")     << CDataValue("yes")            << false << 0   << 0u  << qint64(0)   << 0.0   << "yes"          << quint64(0) << none;
    // Spaces round a number are ignored for the numeric forms, while the text itself keeps them.
    // "12x" gives 0 because the whole text has to be a number.
    QTest::newRow("str signed")  << CDataValue(" -12 ")          << false << -12 << 0u  << qint64(-12) << -12.0 << " -12 "        << quint64(0) << none;
    QTest::newRow("str plus")    << CDataValue("+5")             << false << 5   << 5u  << qint64(5)   << 5.0   << "+5"           << quint64(0) << none;
    QTest::newRow("str 12x")     << CDataValue("12x")            << false << 0   << 0u  << qint64(0)   << 0.0   << "12x"          << quint64(0) << none;
    QTest::newRow("str wide")    << CDataValue("8589934592")     << false << 0   << 0u  << qint64(8589934592) << 8589934592.0 << "8589934592" << quint64(0) << none;
    // Hexadecimal text is read as an address alone, 0x1F giving 31. The plain "1" above gives
    // address 0, so the prefix is what counts.
    QTest::newRow("str hex")     << CDataValue("0x1F")           << false << 0   << 0u  << qint64(0)   << 0.0   << "0x1F"         << quint64(31) << none;
    QTest::newRow("str bad hex") << CDataValue("0xzz")           << false << 0   << 0u  << qint64(0)   << 0.0   << "0xzz"         << quint64(0) << none;
    // Dates are read as day/month/year or as ISO year-month-day, so 01/03/2024 is 1 March. A day
    // that does not exist gives an invalid date.
    QTest::newRow("str dmy")     << CDataValue("01/03/2024")     << false << 0   << 0u  << qint64(0)   << 0.0   << "01/03/2024"   << quint64(0) << march1;
    QTest::newRow("str iso")     << CDataValue("2024-03-01")     << false << 0   << 0u  << qint64(0)   << 0.0   << "2024-03-01"   << quint64(0) << march1;
    QTest::newRow("str bad day") << CDataValue("2024-02-30")     << false << 0   << 0u  << qint64(0)   << 0.0   << "2024-02-30"   << quint64(0) << none;
    QTest::newRow("address")     << CDataValue(reinterpret_cast<const void *>(quintptr(0xBEEF))) << true << 0 << 0u << qint64(0) << 0.0 << "0xbeef" << quint64(0xBEEF) << none;
    QTest::newRow("date")        << CDataValue(march1)           << false << 0   << 0u  << qint64(0)   << 0.0   << "01/03/2024"   << quint64(0) << march1;
    QTest::newRow("array")       << array                        << false << 0   << 0u  << qint64(0)   << 0.0   << QString()      << quint64(0) << none;
    QTest::newRow("map")         << map                          << false << 0   << 0u  << qint64(0)   << 0.0   << QString()      << quint64(0) << none;
    // clang-format on
}

void TestDataValue::conversions()
{
    QFETCH(CDataValue, value);
    QFETCH(bool, asBool);
    QFETCH(int, asInt);
    QFETCH(uint, asUInt);
    QFETCH(qint64, asInt64);
    QFETCH(double, asDouble);
    QFETCH(QString, asQString);
    QFETCH(quint64, asAddress);
    QFETCH(QDate, asDate);

    QCOMPARE(value.asBool(), asBool);
    QCOMPARE(value.asInt(), asInt);
    QCOMPARE(value.asUInt(), asUInt);
    QCOMPARE(value.asInt64(), asInt64);
    if (qIsNaN(asDouble))
        QVERIFY(qIsNaN(value.asDouble()));
    else
        QCOMPARE(value.asDouble(), asDouble);
    QCOMPARE(value.asQString(), asQString);
    // A null QString equals an empty one, so nullness needs its own check.
    QCOMPARE(value.asQString().isNull(), asQString.isNull());
    QCOMPARE(quint64(value.asAddress()), asAddress);
    QCOMPARE(value.asDate(), asDate);
}

void TestDataValue::constructorsAndTypes()
{
    struct Row
    {
        CDataValue value;
        ENUM_VALUE_TYPE type;
    };
    const Row rows[] = {
        {CDataValue(), VALUE_TYPE_NULL},
        {CDataValue(VALUE_TYPE_NULL), VALUE_TYPE_NULL},
        {CDataValue(true), VALUE_TYPE_BOOL},
        {CDataValue(1), VALUE_TYPE_INT},
        {CDataValue(qint64(1)), VALUE_TYPE_INT64},
        {CDataValue(1.0), VALUE_TYPE_DOUBLE},
        {CDataValue("x"), VALUE_TYPE_STRING},
        {CDataValue(QStringLiteral("x")), VALUE_TYPE_STRING},
        {CDataValue(static_cast<const void *>(&rows)), VALUE_TYPE_ADDRESS},
        {CDataValue(VALUE_TYPE_ARRAY), VALUE_TYPE_ARRAY},
        {CDataValue(VALUE_TYPE_MAP), VALUE_TYPE_MAP},
        {CDataValue(QDate(2020, 1, 2)), VALUE_TYPE_DATE},
    };
    for (const Row &r : rows) {
        QCOMPARE(int(r.value.type()), int(r.type));
        // The flags stand in the numeric order of ENUM_VALUE_TYPE, 0 to 9, because the loop
        // compares their index with the type. A new type needs its flag in the matching place and
        // a higher loop bound.
        const bool flags[] = {r.value.isNull(),   r.value.isBool(),   r.value.isInt(),   r.value.isInt64(),
                              r.value.isDouble(), r.value.isString(), r.value.isAddress(), r.value.isArray(),
                              r.value.isObject(), r.value.isDate()};
        for (int t = 0; t < 10; ++t)
            QCOMPARE(flags[t], t == int(r.type));
    }
    QCOMPARE(CDataValue("Grüße").asQString(), QString::fromUtf8("Grüße"));
    QCOMPARE(CDataValue(QByteArray("Grüße")).asQString(), QString::fromUtf8("Grüße"));
    // An unsigned number is stored as int if it fits, up to 2147483647, and as int64 above that,
    // so it keeps its value.
    QVERIFY(CDataValue(2147483647u).isInt());
    QVERIFY(CDataValue(2147483648u).isInt64());
    QCOMPARE(CDataValue(4294967295u).asUInt(), 4294967295u);
    QCOMPARE(CDataValue(VALUE_TYPE_MAP), CDataValue(VALUE_TYPE_MAP));
    QVERIFY(CDataValue(1) != CDataValue(qint64(1)));
}

void TestDataValue::missingLookupsReadNull()
{
    CDataValue map = sampleTree();
    const CDataValue &cmap = map;
    CDataValue null;
    CDataValue scalar(5);
    CDataValue array(VALUE_TYPE_ARRAY);
    array.arrayAppend(1);

    QVERIFY(cmap.mapGet("missing").isNull());
    QVERIFY(cmap.mapGet(QStringLiteral("missing")).isNull());
    QVERIFY(map.mapGet("missing").isNull());
    QVERIFY(map.mapGet("a").mapGet("nested missing").isNull());
    // Looking up a key in something that is not a map gives null too, and does not turn it into a
    // map, as the checks at the end confirm.
    QVERIFY(null.mapGet("a").isNull());
    QVERIFY(scalar.mapGet("a").isNull());
    QVERIFY(array.mapGet("a").isNull());
    QVERIFY(array.arrayGet(1).isNull());
    QVERIFY(static_cast<const CDataValue &>(array).arrayGet(7).isNull());
    QVERIFY(map.arrayGet(0).isNull());
    // Missing entries convert like null.
    QCOMPARE(cmap.mapGet("missing").asInt(), 0);
    QVERIFY(cmap.mapGet("missing").asQString().isNull());
    QVERIFY(!cmap.mapContains("missing"));
    QVERIFY(!scalar.mapContains("a"));
    QCOMPARE(scalar.mapCount(), 0);
    QVERIFY(scalar.mapGetKeys().isEmpty());
    // Lookups change nothing.
    QCOMPARE(null.type(), VALUE_TYPE_NULL);
    QCOMPARE(scalar, CDataValue(5));
    QCOMPARE(map, sampleTree());
}

void TestDataValue::writesThroughScratchNullAreLost()
{
    CDataValue t = sampleTree();
    // A failed lookup on a non-const value returns a reference to a scratch null outside the tree.
    // Assigning to it compiles and runs, but the next lookup gives null again; an entry has to be
    // added with mapSet.
    t.mapGet("missing") = CDataValue(5);
    QVERIFY(t.mapGet("missing").isNull());
    t.mapGet("missing").mapSet("x", 1);
    QVERIFY(t.mapGet("missing").mapGet("x").isNull());
    t.mapGet("a").mapGet("list").arrayGet(9).arrayAppend(3);
    QVERIFY(t.mapGet("a").mapGet("list").arrayGet(9).isNull());

    // The reference handed out earlier is reset on the next hand-out, so no stale data leaks.
    CDataValue &scratch = t.mapGet("gone");
    scratch = CDataValue("leak");
    // Even a lookup of another kind, by index on a map, hands out and resets the same scratch, so
    // a kept reference turns null.
    QVERIFY(t.arrayGet(3).isNull());
    QVERIFY(scratch.isNull());
    QCOMPARE(t, sampleTree());
}

void TestDataValue::storedOrderReplaceAndDuplicates_data()
{
    QTest::addColumn<int>("padding");
    QTest::newRow("small map") << 0;
    // The same steps run with 40 other keys in front, so that a map indexed by key has to give the
    // same order and values as a small one.
    QTest::newRow("indexed map") << 40;
}

void TestDataValue::storedOrderReplaceAndDuplicates()
{
    QFETCH(int, padding);
    CDataValue m;
    QVector<QByteArray> expected;
    for (int n = 0; n < padding; ++n) {
        const QByteArray key = "pad" + QByteArray::number(n);
        m.mapSet(key, n);
        expected << key;
    }
    m.mapSet("c", 1);
    m.mapSet("a", 2);
    m.mapSet("b", 3);
    m.mapSet("a", 20);                      // in place
    // False as the third argument adds an entry instead of replacing one. The later set with true
    // finds the first c, so the two c entries end up as 100 and 10.
    m.mapSet("c", 10, false);               // duplicate at the end
    m.mapSet(QStringLiteral("b"), 30, true);
    m.mapSet(QByteArray("c"), 100, true);   // replaces the first "c" only
    expected << "c" << "a" << "b" << "c";

    QCOMPARE(m.mapGetKeys(), expected);
    QCOMPARE(m.mapCount(), padding + 4);
    QCOMPARE(m.mapGet("a").asInt(), 20);
    QCOMPARE(m.mapGet("b").asInt(), 30);
    QCOMPARE(m.mapGet("c").asInt(), 100);
    QCOMPARE(m.mapFind("c").size(), 2);
    QCOMPARE(m.mapFind("c").at(1).asInt(), 10);

    QVERIFY(m.mapRemove("c"));  // every entry of the key
    QVERIFY(!m.mapRemove("c"));
    QVERIFY(!m.mapContains("c"));
    expected.removeAll("c");
    QCOMPARE(m.mapGetKeys(), expected);
    QCOMPARE(m.mapGet("b").asInt(), 30);
    // A key added again after the removal is found, in an indexed map too.
    m.mapSet("c", 7, false);
    QCOMPARE(m.mapGet("c").asInt(), 7);
    QVERIFY(m.mapRemove(QStringLiteral("a")));
    QVERIFY(m.mapGet("a").isNull());
    QCOMPARE(m.mapGet(QStringLiteral("c")).asInt(), 7);
}

void TestDataValue::nonContainersTurnIntoContainers()
{
    // Setting an entry on a scalar drops the scalar and makes it a map, so the 0 leaves no trace
    // and k is the only key.
    CDataValue store(0);  // a store that starts as the integer 0
    store.mapSet("k", "v");
    QVERIFY(store.isObject());
    QCOMPARE(store.mapGetKeys(), QVector<QByteArray>{"k"});

    CDataValue text("abc");
    text.addressMapSet("p", 1);
    QVERIFY(text.isObject());

    CDataValue list(3.5);
    list.arrayAppend(1);
    QVERIFY(list.isArray());
    QCOMPARE(list.arrayCount(), 1u);

    CDataValue m = sampleTree();
    // Called on a map, arrayClear throws all entries away and leaves an empty array.
    m.arrayClear();
    QVERIFY(m.isArray());
    QCOMPARE(m.arrayCount(), 0u);
}

void TestDataValue::mapFindIsDepthFirstInStoredOrder()
{
    // {k:1, a:{k:{k:2}, b:[{k:3}]}, k:4(dup), z:{k:5}}
    CDataValue inner;
    CDataValue kk;
    kk.mapSet("k", 2);
    inner.mapSet("k", kk);
    CDataValue item;
    item.mapSet("k", 3);
    inner.mapGet("k");
    // mapSet returns a reference to the stored node, so the append lands in the tree and not in
    // the temporary array passed in.
    inner.mapSet("b", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(item);
    CDataValue t;
    t.mapSet("k", 1);
    t.mapSet("a", inner);
    t.mapSet("k", 4, false);
    t.mapSet("z", CDataValue()).mapSet("k", 5);

    const QList<CDataValue> found = t.mapFind("k");
    // Each entry named k counts, at any depth and through arrays. A match that is itself a map is
    // searched as well, so {k: 2} is followed by its 2.
    QCOMPARE(found.size(), 6);
    QCOMPARE(found.at(0).asInt(), 1);
    QCOMPARE(found.at(1), kk);  // the entry itself before the entries inside it
    QCOMPARE(found.at(2).asInt(), 2);
    QCOMPARE(found.at(3).asInt(), 3);
    QCOMPARE(found.at(4).asInt(), 4);
    QCOMPARE(found.at(5).asInt(), 5);
    QVERIFY(t.mapFind("nothing").isEmpty());
    QVERIFY(CDataValue(4).mapFind("k").isEmpty());

    // The results are copies.
    QList<CDataValue> copy = t.mapFind(QStringLiteral("k"));
    copy[1].mapSet("k", 99);
    QCOMPARE(t.mapGet("a").mapGet("k").mapGet("k").asInt(), 2);
}

void TestDataValue::addresses()
{
    int object = 0;
    // The top bit is set, so this would be negative as a qint64; it has to come back unchanged and
    // print as unsigned hexadecimal. It needs a quintptr of 64 bits.
    const quintptr high = quintptr(0xFFFF800012345678ull);
    CDataValue m;
    // A literal 0 is stored as an integer, not as a null pointer, and reads back as address 0.
    m.addressMapSet("Index", 0);
    m.addressMapSet("ptr", &object);
    m.addressMapSet("high", high);
    m.addressMapSet(QStringLiteral("five"), 5);
    m.mapSet("wide", qint64(1) << 40);
    m.mapSet("negative", -3);
    m.mapSet("text", "0x10");

    QVERIFY(m.mapGet("Index").isInt());
    QCOMPARE(m.addressMapGet("Index"), quintptr(0));
    QVERIFY(m.mapGet("ptr").isAddress());
    QCOMPARE(m.addressMapGet("ptr"), reinterpret_cast<quintptr>(&object));
    QCOMPARE(m.addressMapGet(QStringLiteral("high")), high);
    QCOMPARE(m.mapGet("high").asQString(), QStringLiteral("0xffff800012345678"));
    QCOMPARE(m.addressMapGet("five"), quintptr(5));
    QCOMPARE(m.addressMapGet("wide"), quintptr(1) << 40);
    QCOMPARE(m.addressMapGet("negative"), quintptr(0));
    QCOMPARE(m.addressMapGet("text"), quintptr(0));  // only numbers and addresses are addresses
    QCOMPARE(m.addressMapGet("missing"), quintptr(0));
    m.addressMapSet("Index", 4);  // replaces in place
    QCOMPARE(m.mapGetKeys().first(), QByteArray("Index"));
    QCOMPARE(m.addressMapGet("Index"), quintptr(4));
}

void TestDataValue::arrays()
{
    CDataValue a;
    a.arrayAppend(1);
    a.arrayAppend("two");
    a.arrayAppend(sampleTree());
    QCOMPARE(a.arrayCount(), 3u);
    CDataValue *third = &a.arrayGet(2);
    QVERIFY(a.arraySet(0, CDataValue(10)));
    // Index 3 is one past the last element; arraySet refuses it and does not append.
    QVERIFY(!a.arraySet(3, CDataValue(1)));
    QCOMPARE(a.arrayGet(0).asInt(), 10);
    QCOMPARE(third, &a.arrayGet(2));
    // The source is part of what is being replaced, so its content has to be secured before the
    // old element is released.
    QVERIFY(a.arraySet(2, a.arrayGet(2).mapGet("a")));  // assign a node's own child into it
    QCOMPARE(a.arrayGet(2), sampleTree().mapGet("a"));
    QVERIFY(a.arrayRemove(0));
    QVERIFY(!a.arrayRemove(5));
    QCOMPARE(a.arrayGet(0).asQString(), QStringLiteral("two"));
    QCOMPARE(a.arrayCount(), 2u);
    a.arrayClear();
    QCOMPARE(a.arrayCount(), 0u);
    QVERIFY(a.isArray());
    QCOMPARE(CDataValue(7).arrayCount(), 0u);
}

void TestDataValue::copiesAreDeepAndMovesTakeOver()
{
    CDataValue t = sampleTree();
    CDataValue copy(t);
    copy.mapGet("a").mapSet("x", 2);
    copy.mapGet("a").mapGet("list").arrayAppend(3);
    QCOMPARE(t, sampleTree());
    QVERIFY(copy != t);

    CDataValue assigned;
    assigned = t;
    QCOMPARE(assigned, t);
    assigned = assigned.mapGet("a");  // from a node inside itself
    QCOMPARE(assigned, sampleTree().mapGet("a"));
    // The copy of t has to be complete before the node is overwritten. The new a then holds the
    // whole old tree, whose own a is the original one; t does not contain itself.
    t.mapGet("a") = t;  // a node takes a copy of its own ancestor
    QCOMPARE(t.mapGet("a").mapGet("a"), sampleTree().mapGet("a"));

    CDataValue source = sampleTree();
    // The address of an inner node tells a move from a copy: a deep copy would hold its a at
    // another address.
    const CDataValue *node = &source.mapGet("a");
    CDataValue moved(std::move(source));
    QCOMPARE(&moved.mapGet("a"), node);  // the storage is taken over, not copied
    CDataValue target;
    target = std::move(moved);
    QCOMPARE(&target.mapGet("a"), node);
    QCOMPARE(target, sampleTree());
    // The child's content has to be taken out before the target's old tree, which owns it, goes
    // away.
    target = std::move(target.mapGet("a"));
    QCOMPARE(target, sampleTree().mapGet("a"));
}

void TestDataValue::copiesAreIndependentAcrossThreads()
{
    CDataValue shared;
    for (int n = 0; n < 200; ++n)
        shared.mapSet(QByteArray("k") + QByteArray::number(n), sampleTree());
    const CDataValue reference = shared;

    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        CDataValue mine = shared;  // handed to the thread by move
        // t is captured by value because the loop goes on changing it, and mutable lets the lambda
        // write to its own mine. Each thread counts in its own slot of failures, which already has
        // its final size, so no lock is needed.
        threads.emplace_back([t, &shared, &failures, mine = std::move(mine)]() mutable {
            for (int round = 0; round < 50; ++round) {
                // The threads copy from shared at the same time through a const reference, so
                // copying must not disturb the source for the others.
                CDataValue copy = static_cast<const CDataValue &>(shared);
                copy.mapGet("k1").mapSet("b", t);
                mine.mapGet("k2").mapGet("a").mapSet("x", round);
                // A failing QCOMPARE would return from the lambda only, not from the test, so
                // mismatches are counted and checked after the joins.
                if (copy.mapGet("k1").mapGet("b").asInt() != t
                    || static_cast<const CDataValue &>(shared).mapGet("k199").mapGet("b").asQString()
                           != QLatin1String("text"))
                    ++failures[size_t(t)];
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    QCOMPARE(failures, std::vector<int>(4, 0));
    QCOMPARE(shared, reference);
}

void TestDataValue::largeMap()
{
    const int n = 10000;
    CDataValue m;
    QVector<QByteArray> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        // 7919 has no factor in common with 10000, so the product modulo n gives each number once,
        // in mixed order: 0, 7919, 5838 and so on. The keys are unique but not sorted.
        keys << "PB_" + QByteArray::number((i * 7919) % n);
        m.mapSet(keys.last(), i);
    }
    QCOMPARE(m.mapGetKeys(), keys);
    QVector<CDataValue *> nodes;
    for (int i = 0; i < n; ++i) {
        QCOMPARE(m.mapGet(keys[i]).asInt(), i);
        nodes << &m.mapGet(keys[i]);
    }
    for (int i = 0; i < n; ++i)
        m.mapSet(keys[i], i * 2);
    for (int i = 0; i < n; ++i) {
        // mapSet on a known key must assign into the existing node, so the addresses noted before
        // the second round of writes still hold and show the new values.
        QCOMPARE(&m.mapGet(keys[i]), nodes[i]);
        QCOMPARE(nodes[i]->asInt(), i * 2);
    }
    QCOMPARE(m.mapCount(), n);
    QVERIFY(m.mapRemove(keys[0]));
    QVERIFY(m.mapGet(keys[0]).isNull());
    // With the first entry gone the others move up one place; the last key must still be found,
    // with 9999 * 2 = 19998.
    QCOMPARE(m.mapGet(keys[n - 1]).asInt(), (n - 1) * 2);
    const CDataValue copy = m;
    QCOMPARE(copy.mapGet(keys[5000]).asInt(), 10000);
}

void TestDataValue::nodeAddressesStayValid()
{
    CDataValue t;
    CDataValue a;
    a.mapSet("leaf", 1);
    t.mapSet("a", a);
    t.mapSet("b", CDataValue(VALUE_TYPE_MAP)).mapSet("x", 1);
    t.mapSet("c", CDataValue(VALUE_TYPE_ARRAY)).arrayAppend(1);
    // p and leaf are held for the rest of the test, as a caller keeping references would. Nothing
    // done to t, its siblings or its copies may move these nodes.
    CDataValue *p = &t.mapGet("a");
    CDataValue *leaf = &p->mapGet("leaf");

    {
        // Two copies are made, one is changed, and both are destroyed at the end of the block; t's
        // own nodes have to outlive that.
        CDataValue copy1 = t;
        CDataValue copy2(t);
        copy2.mapGet("a").mapSet("leaf", 5);
    }
    for (int i = 0; i < 50; ++i) {
        QVERIFY(t.mapGet("missing").isNull());
        QCOMPARE(&t.mapGet("a"), p);
        // Grow the sibling maps past the size at which they are indexed.
        t.mapGet("b").mapSet(QByteArray::number(i), i);
        t.mapGet("c").arrayAppend(i);
        t.mapSet(QByteArray("top") + QByteArray::number(i), i);
    }
    t.mapGet("b").mapSet("x", "sibling written");
    t.mapSet("b", CDataValue("replaced"));
    CDataValue copy3 = t;
    CDataValue moved = std::move(copy3);
    moved.mapGet("a").mapSet("leaf", 6);

    QCOMPARE(&t.mapGet("a"), p);
    QCOMPARE(&p->mapGet("leaf"), leaf);
    p->mapSet("leaf", 42);    // assigns into the existing node
    p->mapSet("more", true);  // a new entry in p's own map
    QCOMPARE(&p->mapGet("leaf"), leaf);
    QCOMPARE(leaf->asInt(), 42);
    QCOMPARE(t.mapGet("a").mapGet("leaf").asInt(), 42);
    QVERIFY(t.mapGet("a").mapGet("more").asBool());
    // The moved copy kept its own leaf of 6 and did not gain the entry added through p, so the two
    // trees share nothing here.
    QCOMPARE(moved.mapGet("a").mapGet("leaf").asInt(), 6);
    QVERIFY(moved.mapGet("a").mapGet("more").isNull());
}

void TestDataValue::queuedSignalCarriesValue()
{
    // A queued connection stores its arguments by metatype, so the type has to be registered; the
    // pointer form is looked up by name as well.
    QVERIFY(QMetaType::type("CDataValue") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CDataValue*") != QMetaType::UnknownType);

    ValueEmitter emitter;
    CDataValue received;
    QObject context;
    connect(&emitter, &ValueEmitter::sent, &context,
            [&](const CDataValue &v) { received = v; }, Qt::QueuedConnection);
    CDataValue sent = sampleTree();
    // The argument is copied at this point, not when the slot runs, so the change to sent on the
    // next line must not reach received.
    emit emitter.sent(sent);
    sent.mapSet("b", "changed after the post");
    // The slot runs once events are processed; QTRY_COMPARE keeps doing that until the values
    // match or its time runs out.
    QTRY_COMPARE(received, sampleTree());
}

// This main creates a QCoreApplication, which the queued delivery above needs for its event
// processing.
QTEST_GUILESS_MAIN(TestDataValue)
#include "tst_datavalue.moc"
