#include <Engine/CArgument.h>
#include <Engine/CArgumentArray.h>
#include <Engine/CArgumentBytes.h>
#include <Engine/CArgumentFunction.h>
#include <Engine/CArgumentMap.h>
#include <Engine/CArgumentObject.h>
#include <Engine/CArgumentString.h>
#include <Engine/CArgumentValue.h>
#include <Engine/CBinaryReader.h>
#include <Engine/CFunction.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Strong.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Zenthic3D;
using Bytes = std::vector<uint8_t>;
using testing::HasSubstr;

namespace
{
Bytes Written(const CArgument& argument)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    EXPECT_TRUE(argument.Write(stream.Get()));
    const uint8_t* data = stream->GetData();
    return Bytes(data, data + stream->GetLength());
}

Strong<Stream> Over(const Bytes& bytes)
{
    return Strong<Stream>(new CMemoryStream(bytes.data(), bytes.size()));
}

Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Function : CFunction
{
    bool Call(const CArgumentArray&, CReturnValue*) override { return true; }
};

struct Tracked : CBaseObject
{
};

// Pointers the argument code only carries along, never dereferences.
CNetObjectMgr* const g_pManager = reinterpret_cast<CNetObjectMgr*>(uintptr_t{0x1000});
} // namespace

// Byte forms of whole argument lists, checked in both directions: written exactly, sized exactly,
// and read back into a list that writes the same bytes again.
struct ArrayCase
{
    const char* name;
    std::function<void(CArgumentArray&)> fill;
    Bytes bytes;
};

class ArrayBody : public testing::TestWithParam<ArrayCase>
{
};

TEST_P(ArrayBody, WritesSizesAndReadsBack)
{
    Strong<CArgumentArray> array(new CArgumentArray());
    GetParam().fill(*array);
    Bytes bytes = Written(*array);
    EXPECT_EQ(bytes, GetParam().bytes);
    size_t size = 0;
    ASSERT_TRUE(array->GetSize(size));
    EXPECT_EQ(size, bytes.size());

    Strong<CArgumentArray> back(new CArgumentArray());
    Strong<Stream> stream = Over(bytes);
    ASSERT_TRUE(back->Read(stream.Get()));
    EXPECT_EQ(stream->Tell(), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(back->GetCount(), array->GetCount());
    for (size_t index = 0; index < array->GetCount(); ++index)
        EXPECT_EQ(back->GetAt(index)->GetType(), array->GetAt(index)->GetType()) << index;
    EXPECT_EQ(Written(*back), bytes);
}

Bytes String200()
{
    Bytes bytes(204, 'x');
    const uint8_t header[] = {0x01, 0x02, 0xc8, 0x01};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    return bytes;
}

Bytes EveryFixedPayload()
{
    Bytes bytes = {0x07, 0x0f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x10};
    bytes = Concat(bytes, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f}); // 1.0
    bytes = Concat(bytes, {0x08, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40});
    bytes = Concat(bytes, {0x09, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40});
    bytes.push_back(0x0b);
    for (int index = 0; index < 16; ++index)
    {
        float value = static_cast<float>(index);
        uint8_t raw[4];
        memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return Concat(bytes, {0x00, 0x0c});
}

INSTANTIATE_TEST_SUITE_P(
    Argument, ArrayBody,
    testing::Values(
        ArrayCase{"Empty", [](CArgumentArray&) {}, {0x00}},
        ArrayCase{"BooleanAndInteger",
                  [](CArgumentArray& a)
                  {
                      a.AddBoolean(true);
                      a.AddNumber(5);
                  },
                  {0x02, 0x01, 0x01, 0x04, 0x05, 0x00, 0x00, 0x00}},
        ArrayCase{"EmptyString", [](CArgumentArray& a) { a.AddString(""); }, {0x01, 0x02, 0x00}},
        ArrayCase{"EmptyBytes", [](CArgumentArray& a) { a.AddBytes(nullptr, 0); }, {0x01, 0x15, 0x00}},
        ArrayCase{"Bytes",
                  [](CArgumentArray& a)
                  {
                      const uint8_t data[] = {0x00, 0xff, 0x7f};
                      a.AddBytes(data, 3);
                  },
                  {0x01, 0x15, 0x03, 0x00, 0xff, 0x7f}},
        ArrayCase{"String200", [](CArgumentArray& a) { a.AddString(std::string(200, 'x').c_str()); },
                  String200()},
        ArrayCase{"FunctionIsItsTagAlone",
                  [](CArgumentArray& a)
                  {
                      Strong<Function> function(new Function());
                      a.Append(new CArgumentFunction(function.Get()));
                  },
                  {0x01, 0x13}},
        ArrayCase{"EveryFixedPayload",
                  [](CArgumentArray& a)
                  {
                      a.AddNumber(int64_t{-1});
                      a.AddNumber(1.0);
                      a.AddVector2D(CVector2D(1.0f, 2.0f));
                      a.AddVector3D(CVector3D(1.0f, 2.0f, 3.0f));
                      float elements[16];
                      for (int index = 0; index < 16; ++index)
                          elements[index] = static_cast<float>(index);
                      a.Append(new CArgumentMatrix4x4(CMatrix4x4(elements)));
                      a.AddNull();
                      a.Append(new CArgument(ARGUMENT_UNDEFINED));
                  },
                  EveryFixedPayload()},
        ArrayCase{"NestedContainersCarryTheirTag",
                  [](CArgumentArray& a)
                  {
                      CArgumentArray* inner = new CArgumentArray();
                      inner->AddBoolean(false);
                      a.Append(inner);
                      CArgumentMap* map = new CArgumentMap();
                      map->Set("k", new CArgumentString("v"));
                      a.Append(map);
                  },
                  {0x02, 0x11, 0x01, 0x01, 0x00, 0x12, 0x01, 0x02, 0x01, 'k', 0x01, 'v'}}),
    [](const testing::TestParamInfo<ArrayCase>& info) { return std::string(info.param.name); });

TEST(Argument, MapBodyBytes)
{
    Strong<CArgumentMap> map(new CArgumentMap());
    EXPECT_EQ(Written(*map), Bytes{0x00});

    map->Set("a", new CArgumentFloat(1.5f));
    Bytes expected = {0x01, 0x05, 0x01, 0x61, 0x00, 0x00, 0xc0, 0x3f};
    EXPECT_EQ(Written(*map), expected);
    size_t size = 0;
    ASSERT_TRUE(map->GetSize(size));
    EXPECT_EQ(size, expected.size());

    Strong<CArgumentMap> back(new CArgumentMap());
    ASSERT_TRUE(back->Read(Over(expected).Get()));
    ASSERT_EQ(back->GetCount(), 1u);
    float value = 0;
    ASSERT_TRUE(back->Get("a")->ToNumber(value));
    EXPECT_EQ(value, 1.5f);
}

TEST(Argument, MapReadKeepsTheLaterOfRepeatedKeysAndKeysWithZeroBytes)
{
    Bytes bytes = {0x03, 0x04, 0x01, 'k', 1, 0, 0, 0, 0x04, 0x01, 'k', 2, 0, 0, 0, 0x00, 0x03, 'a', 0, 'b'};
    Strong<CArgumentMap> map(new CArgumentMap());
    ASSERT_TRUE(map->Read(Over(bytes).Get()));
    EXPECT_EQ(map->GetCount(), 2u);
    int32_t value = 0;
    ASSERT_TRUE(map->Get("k")->ToNumber(value));
    EXPECT_EQ(value, 2);
    ASSERT_NE(map->Get(std::string("a\0b", 3)), nullptr);
    EXPECT_TRUE(map->Get(std::string("a\0b", 3))->IsNull());
}

// Every cut of a valid body must fail cleanly (only the cut before the count reads as empty).
TEST(Argument, TruncatedContainersFailWithoutReadingPastTheData)
{
    const Bytes array = {0x03, 0x01, 0x01, 0x02, 0x02, 'h', 'i', 0x15, 0x01, 0xaa};
    for (size_t length = 0; length < array.size(); ++length)
    {
        Bytes cut(array.begin(), array.begin() + length);
        Strong<CArgumentArray> value(new CArgumentArray());
        EXPECT_EQ(value->Read(Over(cut).Get()), length == 0) << length;
    }
    const Bytes map = {0x02, 0x02, 0x01, 'a', 0x01, 'x', 0x01, 0x02, 'b', 'c', 0x01};
    for (size_t length = 0; length < map.size(); ++length)
    {
        Bytes cut(map.begin(), map.begin() + length);
        Strong<CArgumentMap> value(new CArgumentMap());
        EXPECT_EQ(value->Read(Over(cut).Get()), length == 0) << length;
    }
}

TEST(Argument, InvalidCountsFailTextsAndEmptyMaps)
{
    const Bytes fiveContinued = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    Strong<CArgumentString> text(new CArgumentString("keep"));
    EXPECT_FALSE(text->Read(Over(fiveContinued).Get()));
    Strong<CArgumentBytes> bytes(new CArgumentBytes());
    EXPECT_FALSE(bytes->Read(Over(fiveContinued).Get()));

    Strong<CArgumentMap> map(new CArgumentMap());
    map->Set("old", new CArgument());
    EXPECT_TRUE(map->Read(Over(fiveContinued).Get()));
    EXPECT_EQ(map->GetCount(), 0u);

    // 2^31 entries announced: read as an empty map.
    EXPECT_TRUE(map->Read(Over({0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00}).Get()));
    EXPECT_EQ(map->GetCount(), 0u);

    // 2^31 - 1 entries announced, one sent: the entries read stay, the read fails.
    EXPECT_FALSE(map->Read(Over({0xff, 0xff, 0xff, 0xff, 0x07, 0x00, 0x01, 'a'}).Get()));
    EXPECT_EQ(map->GetCount(), 1u);

    // A length beyond the data is refused before anything is allocated for it.
    EXPECT_FALSE(text->Read(Over({0xff, 0xff, 0xff, 0xff, 0x07, 'a'}).Get()));
}

struct UnknownTagCase
{
    Bytes body;
    bool map;
    const char* warning;
};

TEST(Argument, TagsWithoutAClassFailTheContainerWithAWarning)
{
    const UnknownTagCase cases[] = {
        {{0x01, 0x14}, false, "CArgument::Create(ARGUMENT_SQREF) - Failed. (Argument 1 of 1)"},
        {{0x01, 0x06, 0x05, 0x00, 0x00, 0x00},
         false,
         "CArgument::Create(ARGUMENT_NETOBJECT) - Failed. (Argument 1 of 1)"},
        {{0x03, 0x00, 0x00, 0x07}, false, "CArgument::Create(ARGUMENT_OBJECT) - Failed. (Argument 3 of 3)"},
        {{0x02, 0x00, 0xc8}, false, "CArgument::Create(unknown) - Failed. (Argument 2 of 2)"},
        {{0x01, 0x14, 0x01, 'a'}, true, "CArgument::Create(ARGUMENT_SQREF) - Failed"},
        {{0x01, 0x03, 0x00}, true, "CArgument::Create(ARGUMENT_TABLE) - Failed"},
    };
    for (const UnknownTagCase& test : cases)
    {
        Strong<CArgument> container(test.map ? static_cast<CArgument*>(new CArgumentMap())
                                             : static_cast<CArgument*>(new CArgumentArray()));
        testing::internal::CaptureStdout();
        bool read = container->Read(Over(test.body).Get());
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(read) << test.warning;
        EXPECT_THAT(output, HasSubstr(test.warning));
    }
}

TEST(Argument, CreateKnowsExactlyTheTagsWithAClass)
{
    const std::vector<uint8_t> known = {0, 1, 2, 4, 5, 8, 9, 11, 12, 15, 16, 17, 18, 19, 21};
    for (int tag = 0; tag < 256; ++tag)
    {
        Strong<CArgument> argument(CArgument::Create(static_cast<uint8_t>(tag)));
        bool expected = std::find(known.begin(), known.end(), tag) != known.end();
        ASSERT_EQ(static_cast<bool>(argument), expected) << tag;
        if (argument)
        {
            EXPECT_EQ(argument->GetType(), tag);
        }
    }
    EXPECT_STREQ(GetArgumentTypeEnumerator(ARGUMENT_BYTES), "ARGUMENT_BYTES");
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_LONGINTEGER), "integer");
    EXPECT_STREQ(GetArgumentTypeName(ARGUMENT_FLOAT), "number");
    EXPECT_STREQ(GetArgumentTypeName(22), "unknown");
}

TEST(Argument, FunctionRoundTripsWithoutItsFunction)
{
    Strong<Function> function(new Function());
    Strong<CArgumentArray> array(new CArgumentArray());
    array->Append(new CArgumentFunction(function.Get()));
    EXPECT_EQ(function->GetRefCount(), 2);
    EXPECT_EQ(array->GetAt(0)->ToFunction(), function.Get());

    Strong<CArgumentArray> clone(array->Clone());
    EXPECT_EQ(function->GetRefCount(), 3);
    EXPECT_EQ(clone->GetAt(0)->ToFunction(), function.Get());

    Strong<CArgumentArray> back(new CArgumentArray());
    ASSERT_TRUE(back->Read(Over(Written(*array)).Get()));
    ASSERT_EQ(back->GetCount(), 1u);
    EXPECT_TRUE(back->GetAt(0)->IsFunction());
    EXPECT_EQ(back->GetAt(0)->ToFunction(), nullptr);
    EXPECT_EQ(function->GetRefCount(), 3);
}

TEST(Argument, ObjectsHaveNoByteFormButCloneTheirReference)
{
    Strong<Tracked> object(new Tracked());
    Strong<CArgument> argument(object->CreateArgument());
    ASSERT_TRUE(argument);
    EXPECT_EQ(argument->GetType(), ARGUMENT_OBJECT);
    EXPECT_TRUE(argument->IsObject());
    EXPECT_EQ(argument->ToObject(), object.Get());
    EXPECT_EQ(object->GetRefCount(), 2);

    argument->SetNetObjectMgr(g_pManager);
    Strong<CArgument> clone(argument->Clone());
    EXPECT_EQ(clone->ToObject(), object.Get());
    EXPECT_EQ(clone->GetNetObjectMgr(), g_pManager);
    EXPECT_EQ(object->GetRefCount(), 3);

    size_t size;
    EXPECT_FALSE(argument->GetSize(size));
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    EXPECT_FALSE(argument->Write(stream.Get()));
    EXPECT_EQ(stream->GetLength(), 0);

    Strong<CArgumentArray> array(new CArgumentArray());
    array->AddObject(object.Get());
    array->AddObject(nullptr);
    EXPECT_EQ(array->GetAt(0)->GetType(), ARGUMENT_OBJECT);
    EXPECT_EQ(array->GetAt(1)->GetType(), ARGUMENT_NIL);
    EXPECT_FALSE(array->GetSize(size));
    EXPECT_FALSE(array->Write(stream.Get()));

    clone = nullptr;
    argument = nullptr;
    array = nullptr;
    EXPECT_EQ(object->GetRefCount(), 1);
}

TEST(Argument, ArrayWriterRefusesListsTheCountByteCannotHold)
{
    Strong<CArgumentArray> array(new CArgumentArray());
    for (int index = 0; index < 255; ++index)
        array->AddNull();
    EXPECT_EQ(Written(*array).size(), 1u + 255u);
    array->AddNull();
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    EXPECT_FALSE(array->Write(stream.Get()));
    EXPECT_EQ(stream->GetLength(), 0);
    size_t size;
    EXPECT_FALSE(array->GetSize(size));
}

// Containers nested beyond the read limit are refused instead of recursing without bound.
TEST(Argument, DeeplyNestedContainersAreRefused)
{
    auto nested = [](int depth)
    {
        Bytes bytes;
        for (int level = 1; level < depth; ++level)
            bytes.insert(bytes.end(), {0x01, 0x11});
        bytes.push_back(0x00);
        return bytes;
    };
    Strong<CArgumentArray> array(new CArgumentArray());
    EXPECT_TRUE(array->Read(Over(nested(100)).Get()));
    EXPECT_FALSE(array->Read(Over(nested(100000)).Get()));
}

TEST(Argument, NumbersConvertBetweenAllNumericKinds)
{
    Strong<CArgument> d39(new CArgumentDouble(3.9)), dm39(new CArgumentDouble(-3.9));
    Strong<CArgument> wide(new CArgumentLongInteger(0x100000005LL)), m7(new CArgumentInteger(-7));
    Strong<CArgument> huge(new CArgumentDouble(1.5e19)), f25(new CArgumentFloat(2.5f));
    Strong<CArgument> fhuge(new CArgumentFloat(1.0e19f));

    int32_t i32 = 0;
    EXPECT_TRUE(d39->ToNumber(i32));
    EXPECT_EQ(i32, 3);
    EXPECT_TRUE(dm39->ToNumber(i32));
    EXPECT_EQ(i32, -3);
    EXPECT_TRUE(wide->ToNumber(i32));
    EXPECT_EQ(i32, 5);

    double d = 0;
    EXPECT_TRUE(m7->ToNumber(d));
    EXPECT_EQ(d, -7.0);
    uint64_t u64 = 0;
    EXPECT_TRUE(huge->ToNumber(u64));
    EXPECT_EQ(u64, 15000000000000000000ull);
    EXPECT_TRUE(fhuge->ToNumber(u64));
    EXPECT_EQ(u64, static_cast<uint64_t>(1.0e19f));
    int64_t i64 = 0;
    EXPECT_TRUE(f25->ToNumber(i64));
    EXPECT_EQ(i64, 2);
    uint32_t u32 = 0;
    EXPECT_TRUE(m7->ToNumber(u32));
    EXPECT_EQ(u32, 0xfffffff9u);
    float f = 0;
    EXPECT_TRUE(wide->ToNumber(f));
    EXPECT_EQ(f, 4294967301.0f);
}

TEST(Argument, AccessorsOnTheWrongKindAssertAndChangeNothing)
{
    Strong<CArgument> number(new CArgumentInteger(4));
    Strong<CArgument> text(new CArgumentString("4"));

    testing::internal::CaptureStdout();
    EXPECT_FALSE(number->ToBoolean());
    EXPECT_EQ(number->ToString(), nullptr);
    int32_t value = 99;
    EXPECT_FALSE(text->ToNumber(value));
    CVector3D vector(1, 2, 3);
    EXPECT_FALSE(number->ToVector3D(vector));
    EXPECT_EQ(number->ToObject(), nullptr);
    std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(value, 99);
    EXPECT_EQ(vector, CVector3D(1, 2, 3));
    for (const char* expression : {"IsBoolean()", "IsString()", "IsNumber()", "IsVector3D()", "IsObject()"})
        EXPECT_THAT(output, HasSubstr(std::string("Expression: ") + expression));
}

TEST(Argument, PredicatesGroupTheTags)
{
    Strong<CArgument> nil(new CArgument(ARGUMENT_NIL)), undefined(new CArgument(ARGUMENT_UNDEFINED));
    EXPECT_TRUE(nil->IsNull());
    EXPECT_TRUE(undefined->IsNull());
    EXPECT_FALSE(Strong<CArgument>(new CArgumentBoolean(false))->IsNull());
    for (CArgument* number :
         {static_cast<CArgument*>(new CArgumentInteger()), static_cast<CArgument*>(new CArgumentFloat()),
          static_cast<CArgument*>(new CArgumentLongInteger()),
          static_cast<CArgument*>(new CArgumentDouble())})
    {
        EXPECT_TRUE(number->IsNumber());
        number->Release();
    }
    EXPECT_TRUE(Strong<CArgument>(new CArgumentMap())->IsDictionary());
    EXPECT_FALSE(Strong<CArgument>(new CArgumentArray())->IsDictionary());
}

TEST(Argument, ClonesAreDeepAndKeepTheManager)
{
    Strong<CArgumentString> text(new CArgumentString("a\0b", 3));
    Strong<CArgument> textClone(text->Clone());
    size_t length = 0;
    const char* copy = textClone->ToString(&length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(std::string(copy, 3), std::string("a\0b", 3));
    EXPECT_EQ(copy[3], '\0');

    Strong<CArgumentArray> array(new CArgumentArray());
    array->SetNetObjectMgr(g_pManager);
    CArgumentMap* inner = new CArgumentMap();
    inner->Set("n", new CArgumentInteger(1));
    array->Append(inner);
    Strong<CArgumentArray> clone(array->Clone());
    EXPECT_EQ(clone->GetNetObjectMgr(), g_pManager);
    auto* innerClone = static_cast<CArgumentMap*>(clone->GetAt(0));
    ASSERT_NE(innerClone, inner);
    innerClone->Set("n", new CArgumentInteger(2));
    int32_t value = 0;
    inner->Get("n")->ToNumber(value);
    EXPECT_EQ(value, 1);

    // A bare value of a tag without a class cannot be copied: Add stores UNDEFINED instead.
    Strong<CArgument> table(new CArgument(ARGUMENT_TABLE));
    EXPECT_EQ(table->Clone(), nullptr);
    array->Add(table.Get());
    EXPECT_EQ(array->GetAt(1)->GetType(), ARGUMENT_UNDEFINED);
    array->Append(new CArgument(ARGUMENT_TABLE));
    EXPECT_EQ(array->Clone(), nullptr);
}

TEST(Argument, MapSetReplacesAndRemoveReportsPresence)
{
    Strong<CArgumentMap> map(new CArgumentMap(0));
    CArgumentInteger* first = new CArgumentInteger(1);
    first->AddRef();
    map->Set("k", first);
    EXPECT_EQ(first->GetRefCount(), 2);
    map->Set("k", first); // the value already stored: nothing changes
    EXPECT_EQ(first->GetRefCount(), 2);
    map->Set("k", new CArgumentInteger(2));
    EXPECT_EQ(first->GetRefCount(), 1);
    first->Release();

    EXPECT_EQ(map->GetCount(), 1u);
    int32_t value = 0;
    ASSERT_TRUE(map->Get("k")->ToNumber(value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(map->Remove("k"));
    EXPECT_FALSE(map->Remove("k"));
    EXPECT_EQ(map->Get("k"), nullptr);
}

TEST(Argument, MoveHandsElementsOverWithoutCounting)
{
    Strong<CArgumentArray> source(new CArgumentArray());
    CArgumentString* text = new CArgumentString("x");
    source->Append(text);
    source->AddNumber(2.0f);
    Strong<CReturnValue> destination(new CReturnValue());
    source->Move(destination.Get());
    EXPECT_EQ(source->GetCount(), 0u);
    ASSERT_EQ(destination->GetCount(), 2u);
    EXPECT_EQ(destination->GetAt(0), text);
    EXPECT_EQ(text->GetRefCount(), 1);
}

namespace
{
// Stands in for the replication layer's value: reads the id and records the manager it was given.
struct NetObjectProbe : CArgumentObject
{
    NetObjectProbe() : CArgumentObject(ARGUMENT_NETOBJECT, nullptr) {}
    bool Read(Stream* stream) override { return CBinaryReader(stream).ReadInt32(m_Id); }
    int32_t m_Id = -2;
    static CNetObjectMgr* s_pCreatedWith;
};
CNetObjectMgr* NetObjectProbe::s_pCreatedWith = nullptr;
} // namespace

TEST(Argument, ContainersWithAManagerMakeNetObjectsThroughTheReplicationFactory)
{
    CArgument::SetNetObjectFactory(
        [](CNetObjectMgr* manager) -> CArgument*
        {
            NetObjectProbe::s_pCreatedWith = manager;
            return new NetObjectProbe();
        });
    const Bytes body = {0x01, 0x06, 0x07, 0x00, 0x00, 0x00};

    Strong<CArgumentArray> without(new CArgumentArray());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(without->Read(Over(body).Get()));
    testing::internal::GetCapturedStdout();

    Strong<CArgumentArray> with(new CArgumentArray());
    with->SetNetObjectMgr(g_pManager);
    bool read = with->Read(Over(body).Get());
    CArgument::SetNetObjectFactory(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(NetObjectProbe::s_pCreatedWith, g_pManager);
    ASSERT_EQ(with->GetCount(), 1u);
    EXPECT_TRUE(with->GetAt(0)->IsObject());
    EXPECT_EQ(with->GetAt(0)->GetNetObjectMgr(), g_pManager);
    EXPECT_EQ(static_cast<NetObjectProbe*>(with->GetAt(0))->m_Id, 7);
}
