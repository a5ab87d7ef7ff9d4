// The page message decoder: each op's fields decoded and typed, and the
// fault a message with a wrong field carries.
#include "host/server/page_message.h"

#include <doctest/doctest.h>

namespace vesk_host {
namespace {

// Feeds JSON text to the decoder and checks the fields or the fault that come out. Decode requires
// that decoding succeeds, so the tests built on it also show that a message with a fault still
// decodes; the one message without a usable op calls DecodePageMessage directly. Well-formed
// messages come first, then a table of wrong fields, then the quoting of page text.
PageMessage Decode(const char* text) {
  PageMessage message;
  std::string error;
  REQUIRE(DecodePageMessage(Json::parse(text), &message, &error));
  return message;
}

TEST_CASE("page messages decode into their typed fields") {
  PageMessage embed = Decode(
      R"({"op":"embed","embed":7,"module":"particle","attributes":{"a":"1"},
          "width":640,"height":480,"framesAhead":1,
          "pageUrl":"http://127.0.0.1:8080/p.html"})");
  CHECK(embed.op == PageOp::kEmbed);
  CHECK(embed.has_embed);
  CHECK(embed.embed == 7);
  CHECK(embed.fault.empty());
  CHECK(embed.module == "particle");
  REQUIRE(embed.attributes.size() == 1);
  CHECK(embed.attributes[0].first == "a");
  CHECK(embed.attributes[0].second == "1");
  CHECK(embed.width == 640);
  CHECK(embed.height == 480);
  CHECK(embed.frames_ahead == 1);
  CHECK(embed.has_page_url);
  CHECK(embed.page_url == "http://127.0.0.1:8080/p.html");

  // A negative seq is accepted for an object message, while frame and pageReply seqs start at 1.
  // The object id travels as a string and comes out as a number.
  PageMessage object = Decode(
      R"({"op":"object","embed":1,"seq":-3,"object":"42","action":"call",
          "name":"paint","args":[1,2]})");
  CHECK(object.op == PageOp::kObject);
  CHECK(object.fault.empty());
  CHECK(object.has_seq);
  CHECK(object.seq == -3);
  CHECK(object.has_object);
  CHECK(object.object == 42);
  CHECK(object.action == ObjectAction::kCall);
  CHECK(object.has_name);
  CHECK(object.name == "paint");
  // Tells an absent value from a null one, which |value| alone could not.
  CHECK_FALSE(object.has_value);
  CHECK(object.args.size() == 2);

  // 4294967295 is 2^32-1, the last frame seq accepted; the table of faults below has the next one
  // up refused.
  PageMessage ack = Decode(R"({"op":"presented","embed":1,"seq":4294967295})");
  CHECK(ack.fault.empty());
  CHECK(ack.seq == 4294967295);

  PageMessage reply =
      Decode(R"({"op":"pageReply","embed":1,"seq":9,"exception":{"x":1}})");
  CHECK(reply.has_exception);
  // An exception that is not a string arrives as compact JSON text, without spaces.
  CHECK(reply.exception == R"({"x":1})");

  // The id is 2^53-1, equal to kMaxInputId. The focus row with 9007199254740992 in the table below
  // covers the first id past it.
  PageMessage input = Decode(
      R"({"op":"input","embed":1,"id":9007199254740991,
          "event":{"type":"mousedown","button":2,"x":1.5,"y":2}})");
  CHECK(input.op == PageOp::kInput);
  CHECK(input.fault.empty());
  CHECK(input.has_input_id);
  CHECK(input.input_id == 9007199254740991);
  CHECK(input.input_event.type == "mousedown");
  CHECK(input.input_event.button == 2);
  CHECK(input.input_event.x == 1.5);

  PageMessage focus =
      Decode(R"({"op":"focus","embed":1,"id":3,"focused":true})");
  CHECK(focus.op == PageOp::kFocus);
  CHECK(focus.fault.empty());
  CHECK(focus.input_id == 3);
  CHECK(focus.focused);

  // An op the host does not know is no decoding failure: the name is kept so that an answer can
  // quote it.
  PageMessage unknown = Decode(R"({"op":"paint","embed":1})");
  CHECK(unknown.op == PageOp::kUnknown);
  CHECK(unknown.op_name == "paint");
}

TEST_CASE("a page message with a wrong field carries the fault") {
  const struct {
    const char* text;
    const char* fault;  // a part of the fault's text
  } kCases[] = {
      {R"({"op":"embed","embed":1,"module":3,"width":1,"height":1})",
       "unknown module"},
      {R"({"op":"embed","embed":1,"module":"m","attributes":[],"width":1,
           "height":1})",
       "attributes"},
      {R"({"op":"embed","embed":1,"module":"m","attributes":{"a":1},
           "width":1,"height":1})",
       "attribute \"a\""},
      {R"({"op":"embed","embed":1,"module":"m","attributes":{"a":"x\u0000"},
           "width":1,"height":1})",
       "NUL"},
      {R"({"op":"embed","embed":1,"module":"m","width":16385,"height":1})",
       "width and height"},
      {R"({"op":"embed","embed":1,"module":"m","width":1,"height":1,
           "framesAhead":2})",
       "framesAhead"},
      {R"({"op":"view","embed":1,"width":-1,"height":1})", "a view needs"},
      {R"({"op":"view","embed":1,"width":1.5,"height":1})", "a view needs"},
      {R"({"op":"object","embed":1,"seq":"1","object":"1","action":"get"})",
       "integer seq"},
      {R"({"op":"object","embed":1,"seq":1,"object":"1","action":"dance"})",
       "unknown action"},
      {R"({"op":"object","embed":1,"seq":1,"object":"1",
           "action":"deallocate"})",
       "unknown action"},
      {R"({"op":"drawn","embed":1,"seq":0})", "drawn needs a frame seq"},
      {R"({"op":"receiving","embed":1,"seq":4294967296})",
       "receiving needs a frame seq"},
      {R"({"op":"pageReply","embed":1,"seq":0})", "seq"},
      {R"({"op":"input","embed":1,"event":{"type":"char"}})",
       "input needs an id"},
      {R"({"op":"input","embed":1,"id":0,"event":{"type":"char"}})",
       "input needs an id"},
      {R"({"op":"focus","embed":1,"id":9007199254740992,"focused":true})",
       "focus needs an id"},
      {R"({"op":"input","embed":1,"id":1,"event":[]})", "not a JSON object"},
      {R"({"op":"input","embed":1,"id":1,"event":{"type":"char","txt":"a"}})",
       "unknown member"},
      {R"({"op":"focus","embed":1,"id":1,"focused":1})", "boolean focused"},
  };
  for (const auto& item : kCases) {
    // Names the row in a failure report, since all rows share the checks below.
    CAPTURE(item.text);
    PageMessage message = Decode(item.text);
    // Looks for a part of the text only, so a row need not repeat the limits that some faults
    // spell out.
    CHECK(message.fault.find(item.fault) != std::string::npos);
  }

  // Embed ids out of range are missing, not wrapped.
  for (const char* text : {R"({"op":"view","embed":-1})",
                           R"({"op":"view","embed":2147483648})",
                           R"({"op":"view","embed":"1"})"}) {
    // The three texts are one below the range, one above it (INT32_MAX is 2147483647) and a string
    // instead of a number. These views also lack a size, but that fault is not what is checked.
    CAPTURE(text);
    CHECK_FALSE(Decode(text).has_embed);
  }
  // A fault after the id keeps the id, so that the page gets its answer.
  PageMessage bad_event =
      Decode(R"({"op":"input","embed":1,"id":5,"event":{"type":7}})");
  // The type is a number, which the event reader refuses; by then DecodeInput has already stored
  // the id.
  CHECK_FALSE(bad_event.fault.empty());
  CHECK(bad_event.has_input_id);
  CHECK(bad_event.input_id == 5);
  // A malformed object id leaves the object unnamed.
  CHECK_FALSE(Decode(R"({"op":"object","embed":1,"seq":1,"object":"01",
                          "action":"get"})")
                  .has_object);

  PageMessage message;
  std::string error;
  // Called directly because the REQUIRE in Decode would end the test on false. An op of the wrong
  // type is treated like a missing one.
  CHECK_FALSE(DecodePageMessage(Json::parse(R"({"op":1})"), &message, &error));
  CHECK(error == "a message without an op");
}

TEST_CASE("page text in an error is cut and escaped") {
  CHECK(QuotedPageText("ok") == "\"ok\"");
  std::string quoted = QuotedPageText(std::string(100, 'x'));
  // Of the 100 bytes the first 64 are kept, and the dots go inside the closing quote to show the
  // cut.
  CHECK(quoted == "\"" + std::string(kMaxQuotedPageBytes, 'x') + "...\"");
  // The control byte must come out as visible characters: a backslash, then x01.
  CHECK(QuotedPageText("\x01").find("\\x01") != std::string::npos);
}

}  // namespace
}  // namespace vesk_host
