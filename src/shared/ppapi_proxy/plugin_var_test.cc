// Tests of the var interface table: string and object records, reference
// counts, dispatch to class tables, and the debug texts.
#include "src/shared/ppapi_proxy/plugin_var.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ppapi_proxy {
namespace {

// The tests drive the var interface table through the shared accessor below, making vars, passing
// them to table entries and reading the results back with ReadStringVar, FindLiveObjectRecord and
// DescribeVar. Object vars are given a class table that counts its calls in a Recorder passed as
// the object's data, so a test can tell which entry ran and with what. The Recorder lives on the
// test's stack and its object holds a bare pointer to it, so the object must be released before
// the test returns. Output variables are seeded with odd values first, which makes a written
// default distinguishable from an untouched one.
const PPB_Var_Deprecated* Vars() { return PluginVar::GetInterface(); }

// A class table whose entries record what reached them.
struct Recorder {
  int has_property = 0;
  int has_method = 0;
  int get_property = 0;
  int get_all = 0;
  int set_property = 0;
  int remove_property = 0;
  int call = 0;
  int construct = 0;
  int deallocate = 0;
  // Written by the Call and Construct entries alone, so it tells the count of whichever ran last.
  uint32_t last_argc = 0;
  // Only HasProperty and Call store it. It is kept for its address and is not dereferenced.
  PP_Var* last_exception = nullptr;
};

Recorder* AsRecorder(void* object) { return static_cast<Recorder*>(object); }

// Entries are positional and must follow the member order of PPP_Class_Deprecated. The lambdas
// capture nothing, which lets them convert to plain function pointers; their state arrives through
// the object pointer instead. The results 11, 3, 2.5 and 5 differ so that a mixed-up entry shows
// in the checks.
const PPP_Class_Deprecated kRecorderClass = {
    [](void* o, PP_Var, PP_Var* e) {
      AsRecorder(o)->has_property++;
      AsRecorder(o)->last_exception = e;
      return true;
    },
    [](void* o, PP_Var, PP_Var*) {
      AsRecorder(o)->has_method++;
      return true;
    },
    [](void* o, PP_Var, PP_Var*) {
      AsRecorder(o)->get_property++;
      return PP_MakeInt32(11);
    },
    [](void* o, uint32_t* count, PP_Var**, PP_Var*) {
      AsRecorder(o)->get_all++;
      *count = 3;
    },
    [](void* o, PP_Var, PP_Var, PP_Var*) { AsRecorder(o)->set_property++; },
    [](void* o, PP_Var, PP_Var*) { AsRecorder(o)->remove_property++; },
    [](void* o, PP_Var, uint32_t argc, PP_Var*, PP_Var* e) {
      AsRecorder(o)->call++;
      AsRecorder(o)->last_argc = argc;
      AsRecorder(o)->last_exception = e;
      return PP_MakeDouble(2.5);
    },
    [](void* o, uint32_t argc, PP_Var*, PP_Var*) {
      AsRecorder(o)->construct++;
      AsRecorder(o)->last_argc = argc;
      return PP_MakeInt32(5);
    },
    [](void* o) { AsRecorder(o)->deallocate++; },
};

// Value-initialised, so every entry is null: a class that exists but implements nothing.
const PPP_Class_Deprecated kEmptyClass = {};

// Overwrites just the type word, giving a var that claims to be a string or object although no
// record was made for it. The bytes are copied so that any number can be stored, even one outside
// the enumeration.
PP_Var VarOfType(uint32_t type) {
  PP_Var var = PP_MakeUndefined();
  std::memcpy(&var.type, &type, sizeof(type));
  return var;
}

}  // namespace

TEST_CASE("strings hold a copy of their bytes, zero bytes included") {
  // The array has four bytes, a, zero, b and the literal's own terminator; passing 3 leaves that
  // terminator out.
  const char kText[] = "a\0b";
  PP_Var var = Vars()->VarFromUtf8(0, kText, 3);
  REQUIRE(var.type == PP_VARTYPE_STRING);
  uint32_t len = 99;
  const char* bytes = Vars()->VarToUtf8(var, &len);
  REQUIRE(bytes != nullptr);
  CHECK(len == 3);
  CHECK(std::memcmp(bytes, kText, 3) == 0);
  // The byte after the counted ones is a terminator added by the record, since the source's own
  // was not passed in.
  CHECK(bytes[3] == '\0');
  // ReadStringVar stops at the first zero byte, so it gives one character where VarToUtf8 reports
  // a length of 3.
  CHECK(ReadStringVar(var) == "a");
  Vars()->Release(var);

  // A null pointer with length 0 still makes a real string: its bytes are non-null, unlike the
  // answer for a var that is no string.
  PP_Var empty = Vars()->VarFromUtf8(0, nullptr, 0);
  CHECK(Vars()->VarToUtf8(empty, &len) != nullptr);
  CHECK(len == 0);
  Vars()->Release(empty);
}

TEST_CASE("VarToUtf8 of anything but a string with a record is null") {
  const PP_Var kVars[] = {PP_MakeUndefined(), PP_MakeNull(), PP_MakeInt32(3),
                          PP_MakeDouble(1.5), VarOfType(PP_VARTYPE_STRING)};
  for (const PP_Var& var : kVars) {
    CAPTURE(var.type);
    // Seeded with 7 so the check for 0 proves that the length is written on failure too.
    uint32_t len = 7;
    CHECK(Vars()->VarToUtf8(var, &len) == nullptr);
    CHECK(len == 0);
    CHECK(ReadStringVar(var).empty());
  }
}

TEST_CASE("a string's record lives until its last reference is released") {
  // A new var starts with one reference, so the count goes 1, 2, 1, 0 through the calls below.
  PP_Var var = MakeStringVar(0, "counted");
  Vars()->AddRef(var);
  Vars()->Release(var);
  // Still one reference: the bytes are still there.
  CHECK(ReadStringVar(var) == "counted");
  Vars()->Release(var);  // frees the record; a leak checker sees none left
}

TEST_CASE("an object's Deallocate runs once, when its count reaches zero") {
  Recorder recorder;
  PP_Var var = Vars()->CreateObject(1, &kRecorderClass, &recorder);
  REQUIRE(var.type == PP_VARTYPE_OBJECT);
  // The id is kept as a number so the same lookup can be repeated after the count has reached
  // zero.
  const uint64_t id = static_cast<uint64_t>(var.value.as_id);
  REQUIRE(FindLiveObjectRecord(id) != nullptr);
  Vars()->AddRef(var);
  Vars()->Release(var);
  CHECK(recorder.deallocate == 0);
  Vars()->Release(var);
  CHECK(recorder.deallocate == 1);
  // The record stays, finished: it is no longer found, no operation reaches
  // the class, and further releases do not deallocate again.
  CHECK(FindLiveObjectRecord(id) == nullptr);
  // The AddRef between the two releases must not revive the object, or the second release would
  // reach zero again and Deallocate would run twice.
  Vars()->Release(var);
  Vars()->AddRef(var);
  Vars()->Release(var);
  CHECK(recorder.deallocate == 1);
  PP_Var exception = PP_MakeUndefined();
  CHECK_FALSE(Vars()->HasProperty(var, PP_MakeNull(), &exception));
  CHECK(recorder.has_property == 0);
  // Starts non-null so that the null check shows a failed IsInstanceOf clears the output.
  void* data = &recorder;
  CHECK_FALSE(Vars()->IsInstanceOf(var, &kRecorderClass, &data));
  CHECK(data == nullptr);
}

TEST_CASE("an object without a class has its data freed at zero") {
  // This must be a malloc block: with no class table there is no Deallocate to call and the data
  // itself is freed, so a stack object would not do here.
  void* data = std::malloc(32);
  PP_Var var = Vars()->CreateObjectWithModuleDeprecated(0, nullptr, data);
  Vars()->Release(var);  // a leak checker would report |data| otherwise
  CHECK(FindLiveObjectRecord(static_cast<uint64_t>(var.value.as_id)) ==
        nullptr);
}

TEST_CASE("object operations reach the class with the arguments unchanged") {
  Recorder recorder;
  PP_Var object = Vars()->CreateObject(1, &kRecorderClass, &recorder);
  PP_Var name = MakeStringVar(0, "x");
  PP_Var exception = PP_MakeUndefined();
  CHECK(Vars()->HasProperty(object, name, &exception));
  // Compares addresses: the class must get the caller's own exception slot, not a copy, or what it
  // stores there would be lost.
  CHECK(recorder.last_exception == &exception);
  CHECK(Vars()->HasMethod(object, name, nullptr));
  CHECK(Vars()->GetProperty(object, name, &exception).value.as_int == 11);
  uint32_t count = 0;
  PP_Var* properties = nullptr;
  Vars()->GetAllPropertyNames(object, &count, &properties, &exception);
  CHECK(count == 3);
  Vars()->SetProperty(object, name, name, &exception);
  Vars()->RemoveProperty(object, name, &exception);
  PP_Var args[2] = {PP_MakeInt32(1), PP_MakeInt32(2)};
  // A null exception pointer is passed through as given.
  CHECK(Vars()->Call(object, name, 2, args, nullptr).value.as_double == 2.5);
  CHECK(recorder.last_argc == 2);
  CHECK(recorder.last_exception == nullptr);
  // No arguments with a null array is a valid call. The recorded count drops from the 2 left by
  // Call to 0, which shows that Construct passed its own.
  CHECK(Vars()->Construct(object, 0, nullptr, &exception).value.as_int == 5);
  CHECK(recorder.last_argc == 0);
  // Each operation was used once above, so a count of exactly 1 everywhere also rules out one
  // operation landing in another's entry.
  CHECK(recorder.has_property == 1);
  CHECK(recorder.has_method == 1);
  CHECK(recorder.get_property == 1);
  CHECK(recorder.get_all == 1);
  CHECK(recorder.set_property == 1);
  CHECK(recorder.remove_property == 1);
  CHECK(recorder.call == 1);
  CHECK(recorder.construct == 1);
  Vars()->Release(name);
  Vars()->Release(object);
  CHECK(recorder.deallocate == 1);
}

TEST_CASE(
    "object operations answer defaults for non-objects and empty classes") {
  PP_Var empty_class = Vars()->CreateObject(1, &kEmptyClass, nullptr);
  PP_Var no_class = Vars()->CreateObject(1, nullptr, nullptr);
  // Two vars of other types, an object type without a record, a record whose class has null
  // entries, and a record with no class at all.
  const PP_Var kTargets[] = {PP_MakeUndefined(), PP_MakeInt32(4),
                             VarOfType(PP_VARTYPE_OBJECT), empty_class,
                             no_class};
  for (const PP_Var& target : kTargets) {
    CAPTURE(target.type);
    // The 77 must survive every call in the loop body; these defaults are answered without raising
    // an exception.
    PP_Var exception = PP_MakeInt32(77);
    CHECK_FALSE(Vars()->HasProperty(target, PP_MakeNull(), &exception));
    CHECK_FALSE(Vars()->HasMethod(target, PP_MakeNull(), &exception));
    CHECK(Vars()->GetProperty(target, PP_MakeNull(), &exception).type ==
          PP_VARTYPE_UNDEFINED);
    // Unlike the length in VarToUtf8, this count is left as the caller set it, so 9 stays 9.
    uint32_t count = 9;
    PP_Var* properties = nullptr;
    Vars()->GetAllPropertyNames(target, &count, &properties, &exception);
    CHECK(count == 9);
    Vars()->SetProperty(target, PP_MakeNull(), PP_MakeNull(), &exception);
    Vars()->RemoveProperty(target, PP_MakeNull(), &exception);
    CHECK(Vars()->Call(target, PP_MakeNull(), 0, nullptr, &exception).type ==
          PP_VARTYPE_UNDEFINED);
    CHECK(Vars()->Construct(target, 0, nullptr, &exception).type ==
          PP_VARTYPE_UNDEFINED);
    CHECK(exception.value.as_int == 77);
  }
  // Reaching zero here also covers release through a class whose Deallocate entry is null.
  Vars()->Release(empty_class);
  Vars()->Release(no_class);
}

TEST_CASE("IsInstanceOf matches the class table and stores the data") {
  Recorder recorder;
  PP_Var object = Vars()->CreateObject(1, &kRecorderClass, &recorder);
  void* data = nullptr;
  CHECK(Vars()->IsInstanceOf(object, &kRecorderClass, &data));
  CHECK(data == &recorder);
  data = &recorder;
  // The match is on the table's address, so a different table fails even though the object is
  // live.
  CHECK_FALSE(Vars()->IsInstanceOf(object, &kEmptyClass, &data));
  CHECK(data == nullptr);
  data = &recorder;
  CHECK_FALSE(Vars()->IsInstanceOf(PP_MakeInt32(1), &kRecorderClass, &data));
  CHECK(data == nullptr);
  Vars()->Release(object);
}

TEST_CASE("object records are known by id; other numbers are not") {
  PP_Var object = Vars()->CreateObject(1, nullptr, nullptr);
  const uint64_t id = static_cast<uint64_t>(object.value.as_id);
  CHECK(FindLiveObjectRecord(id) != nullptr);
  // The numbers include near misses: one 8 bytes past the record's address, and one differing only
  // in the top bit. With an id of 0x1000 the latter is 0x8000000000001000, which a lookup that cut
  // ids to 32 bits would wrongly accept.
  const uint64_t kStrangers[] = {0, 1, id + 8, id ^ (uint64_t{1} << 63),
                                 ~uint64_t{0}};
  for (uint64_t stranger : kStrangers) {
    CAPTURE(stranger);
    CHECK(FindLiveObjectRecord(stranger) == nullptr);
  }
  // A string record's id is not an object id.
  PP_Var text = MakeStringVar(0, "not an object");
  // String ids are record addresses too, so the lookup has to tell the two kinds of record apart.
  CHECK(FindLiveObjectRecord(static_cast<uint64_t>(text.value.as_id)) ==
        nullptr);
  Vars()->Release(text);
  Vars()->Release(object);
}

TEST_CASE("debug ids count up from one object to the next") {
  PP_Var first = Vars()->CreateObject(1, nullptr, nullptr);
  PP_Var second = Vars()->CreateObject(1, nullptr, nullptr);
  const ObjectVarRecord* a =
      FindLiveObjectRecord(static_cast<uint64_t>(first.value.as_id));
  const ObjectVarRecord* b =
      FindLiveObjectRecord(static_cast<uint64_t>(second.value.as_id));
  REQUIRE(a != nullptr);
  REQUIRE(b != nullptr);
  // Compared relative to the first object, because earlier tests may already have advanced the
  // counter. No other object may be created between the two.
  CHECK(b->debug_id == a->debug_id + 1);
  CHECK(DescribeVar(first) ==
        "##OBJECT##" + std::to_string(a->debug_id) + "##");
  Vars()->Release(first);
  Vars()->Release(second);
}

TEST_CASE("DescribeVar texts") {
  // The explicit length keeps the zero byte; built from the pointer alone the string would end
  // after "ab". DescribeVar must return all four bytes, where ReadStringVar would stop at the
  // zero.
  PP_Var text = MakeStringVar(0, std::string("ab\0c", 4));
  struct Case {
    PP_Var var;
    std::string text;
  };
  // Doubles print with six decimals. A string without a record gives an empty text, and an object
  // without one gets 18446744073709551615, the largest 64-bit number, in place of a debug id.
  const Case kCases[] = {
      {PP_MakeUndefined(), "##UNDEFINED##"},
      {PP_MakeNull(), "##NULL##"},
      {PP_MakeBool(PP_TRUE), "true"},
      {PP_MakeBool(PP_FALSE), "false"},
      {PP_MakeInt32(-12), "-12"},
      {PP_MakeDouble(1.5), "1.500000"},
      {text, std::string("ab\0c", 4)},
      {VarOfType(PP_VARTYPE_STRING), ""},
      {VarOfType(PP_VARTYPE_OBJECT), "##OBJECT##18446744073709551615##"},
  };
  for (const Case& c : kCases) {
    CAPTURE(c.text);
    CHECK(DescribeVar(c.var) == c.text);
    PrintVarDebug(c.var);  // writes only when tracing is on
  }
  // The table above copied the var without adding a reference, so a single release balances
  // MakeStringVar.
  Vars()->Release(text);
}

}  // namespace ppapi_proxy
