/*
 * Checks the Ember+ encoding layer by layer: S101 frames, the BER values inside them, the Glow
 * messages built from those values, and the tree elements that write themselves as Glow. Expected
 * bytes are written by hand as hex text, so reader and writer are each held to the format and not
 * merely to each other. Decoded results are flattened into lines of text, which lets one table
 * compare elements of different kinds, their order and any error that ended the decoding. Each
 * test builds its own readers and writers, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/emberplus/EmberBer.h"
#include "lib/emberplus/EmberS101.h"
#include "lib/emberplus/Glow.h"
#include "lib/emberplus/GlowTree.h"
#include "lib/emberplus/EmberTestBytes.h"
#include <functional>
#include <sstream>

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Ember data frame header: slot 0, Ember message, data command, version 1,
// single-frame flags, Glow DTD with two application bytes (minor, major).
const std::string kSingleHeader = "00 0E 00 01 C0 01 02 1F 02";

// Joins the numbers with dots, so {1, 2, 300} becomes "1.2.300". An empty path, as a command at
// the root has, becomes "-" so that it stays visible in a line.
std::string PathText(const TGlowPath& iPath) {
  std::string text;
  for (uint32_t n : iPath) text += (text.empty() ? "" : ".") + std::to_string(n);
  return text.empty() ? "-" : text;
}

// Writes every reported element as one line of text.
class TGlowRecorder : public IGlowHandler {
public:
  // Public so that a test can append the decoder's error after the elements reported before it.
  std::vector<std::string> Lines;
  // An absent identifier leaves two blanks in a row, as in "node 5  flags=0"; the expected lines
  // rely on that.
  void OnGlowNode(const TGlowPath& iPath, const SGlowNode& iNode, GlowFieldFlags iFields) override {
    Lines.push_back("node " + PathText(iPath) + " " + iNode.Identifier + " flags=" + std::to_string(iFields));
  }
  void OnGlowParameter(const TGlowPath& iPath, const SGlowParameter& iParameter, GlowFieldFlags iFields) override {
    Lines.push_back("parameter " + PathText(iPath) + " " + iParameter.Identifier + " value=" +
                    iParameter.Value.ToString() + " type=" + std::to_string(iParameter.Value.ParameterType) +
                    " flags=" + std::to_string(iFields));
  }
  void OnGlowMatrix(const TGlowPath& iPath, const SGlowMatrix& iMatrix, GlowFieldFlags) override {
    Lines.push_back("matrix " + PathText(iPath) + " " + iMatrix.Identifier + " " + std::to_string(iMatrix.TargetCount) +
                    "x" + std::to_string(iMatrix.SourceCount));
  }
  // Each source brings its own leading blank, so a connection without sources ends in the bare
  // word "sources".
  void OnGlowConnection(const TGlowPath& iPath, const SGlowConnection& iConnection) override {
    std::string sources;
    for (int32_t s : iConnection.Sources) sources += " " + std::to_string(s);
    Lines.push_back("connection " + PathText(iPath) + " target=" + std::to_string(iConnection.Target) + " op=" +
                    std::to_string(iConnection.Operation) + " sources" + sources);
  }
  // The path is that of the element the command was sent to, not a number of the command itself.
  // Invocation id and arguments appear only when the command carries an invocation.
  void OnGlowCommand(const TGlowPath& iPath, const SGlowCommand& iCommand) override {
    std::string arguments;
    for (const auto& a : iCommand.Invocation.Arguments) arguments += " " + a.ToString();
    Lines.push_back("command " + PathText(iPath) + " " + std::to_string(iCommand.Number) +
                    (iCommand.HasInvocation ? " invocation " + std::to_string(iCommand.Invocation.InvocationId) + arguments
                                            : ""));
  }
  void OnGlowFunction(const TGlowPath& iPath, const SGlowFunction& iFunction, GlowFieldFlags) override {
    Lines.push_back("function " + PathText(iPath) + " " + iFunction.Identifier + " args=" +
                    std::to_string(iFunction.Arguments.size()) + " results=" + std::to_string(iFunction.Result.size()));
  }
  // A result comes without a path; the invocation id is what ties it to its call.
  void OnGlowInvocationResult(const SGlowInvocationResult& iResult) override {
    std::string values;
    for (const auto& v : iResult.Result) values += " " + v.ToString();
    Lines.push_back("result " + std::to_string(iResult.InvocationId) + (iResult.Success ? " ok" : " failed") + values);
  }
};

// Sorts what the reader reports into three lists. The callbacks hold a pointer to this object, so
// it must stay where it was built and not be copied or moved.
struct TS101Capture {
  TS101Reader Reader;
  std::vector<std::string> Messages;
  std::vector<std::string> Others;
  std::vector<std::string> Errors;
  TS101Capture() {
    // The view is turned into text of its own inside the callback, so the list does not depend on
    // how long the view stays valid.
    Reader.OnEmberMessage = [this](std::string_view m) { Messages.push_back(EmberToHex(std::string(m))); };
    Reader.OnOtherPackage = [this](std::string_view m) { Others.push_back(EmberToHex(std::string(m))); };
    Reader.OnFrameError = [this](const std::string& e) { Errors.push_back(e); };
  }
};

}  // namespace

// A frame runs from FE to FF with a two-byte CRC, low byte first, ahead of the FF. A content or
// CRC byte that could be mistaken for a marker goes out as FD and the byte XOR 20: FC becomes FD
// DC, FF becomes FD DF.
TEST(EmberS101, FramesAreWrittenAsTheProtocolLaysThemOut) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Expected;
  } cases[] = {
      {"keep-alive request", S101KeepAliveRequest(), "FE 00 0E 01 01 94 E4 FF"},
      // Its CRC's low byte 0xFC is escaped.
      {"keep-alive response", S101KeepAliveResponse(), "FE 00 0E 02 01 FD DC CE FF"},
      // A 0xFF inside the message is escaped too.
      {"GetDirectory at the root",
       S101EmberFrames(EmberHex("60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF")),
       "FE " + kSingleHeader + " 60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FD DF 94 8F FF"},
      // A CRC whose high byte is 0xFF.
      {"CRC escaped", S101EmberFrames(EmberHex("01")), "FE " + kSingleHeader + " 01 52 FD DF FF"},
  };
  // The expected text goes to bytes and back, so the spacing used in the table does not matter.
  for (const auto& c : cases) EXPECT_EQ(EmberToHex(c.Bytes), EmberToHex(EmberHex(c.Expected))) << c.Name;
}

TEST(EmberS101, TheReaderUnescapesChecksAndJoinsFrames) {
  const std::string getDirectory =
      "FE " + kSingleHeader + " 60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FD DF 94 8F FF";
  const std::string message = "60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF";
  {
    // Byte by byte, with noise before the first frame.
    TS101Capture capture;
    // One byte per call makes the reader carry its state, including a pending escape, from call to
    // call. The FF in the noise closes nothing because no FE came before it, so no error is
    // expected.
    for (char c : EmberHex("00 13 FF " + getDirectory)) capture.Reader.ReadBytes(std::string(1, c));
    EXPECT_EQ(capture.Messages, std::vector<std::string>{message});
    EXPECT_TRUE(capture.Errors.empty());
  }
  {
    // Keep-alives are handed on as other packages, without their CRC.
    TS101Capture capture;
    capture.Reader.ReadBytes(EmberHex("FE 00 0E 01 01 94 E4 FF FE 00 0E 02 01 FD DC CE FF"));
    EXPECT_EQ(capture.Others, (std::vector<std::string>{"00 0E 01 01", "00 0E 02 01"}));
  }
  {
    // A wrong CRC drops the frame and says so; the next frame is read.
    TS101Capture capture;
    // Only the last CRC byte differs from the valid request: E5 instead of E4.
    capture.Reader.ReadBytes(EmberHex("FE 00 0E 01 01 94 E5 FF") + EmberHex(getDirectory));
    EXPECT_EQ(capture.Errors, std::vector<std::string>{"S101 frame with a wrong CRC dropped"});
    EXPECT_EQ(capture.Messages.size(), 1u);
  }
  {
    // A long message goes out in several frames (first, middle, last) and is joined again.
    std::string glow;
    // The values run from 0 to 250 and start again, so the message also holds F8 to FA, which S101
    // does not let through unescaped.
    for (int i = 0; i < 2500; ++i) glow.push_back(static_cast<char>(i % 251));
    const std::string frames = S101EmberFrames(glow);
    // Offset 5 is the flags byte, after FE and the four header bytes 00 0E 00 01. A single frame
    // has C0 there, first and last at once; 80 alone says that more frames follow.
    EXPECT_EQ(static_cast<uint8_t>(frames[5]), 0x80);
    TS101Capture capture;
    capture.Reader.ReadBytes(frames);
    ASSERT_EQ(capture.Messages.size(), 1u);
    EXPECT_EQ(capture.Messages[0], EmberToHex(glow));
  }
  {
    // A middle frame without its first is dropped with a message.
    TS101Capture capture;
    // The flags byte is 40, without the 80 that opens a message, so there is nothing to join the
    // content 01 to. S101Frame supplies the framing, which leaves the missing start as the one
    // reason to complain.
    capture.Reader.ReadBytes(S101Frame(EmberHex("00 0E 00 01 40 01 02 1F 02 01")));
    EXPECT_TRUE(capture.Messages.empty());
    ASSERT_EQ(capture.Errors.size(), 1u);
    EXPECT_NE(capture.Errors[0].find("first frame is missing"), std::string::npos);
  }
  {
    // A frame beyond the limit is dropped whole; the reader goes on.
    TS101Capture capture;
    // The 10 bytes beyond the limit must give one error, not one for each byte, and the closing FF
    // must bring the reader back to waiting for a frame.
    capture.Reader.ReadBytes("\xFE" + std::string(kS101MaxFrame + 10, 'x') + "\xFF");
    capture.Reader.ReadBytes(EmberHex(getDirectory));
    ASSERT_EQ(capture.Errors.size(), 1u);
    EXPECT_NE(capture.Errors[0].find("longer than"), std::string::npos);
    EXPECT_EQ(capture.Messages.size(), 1u);
  }
}

// A frame cut off right after an escape byte: the escape ends with it, and
// the good frame that follows is read whole.
TEST(EmberS101, AFrameCutAfterAnEscapeByteLeavesTheNextFrameWhole) {
  const std::string message = "60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF";
  const std::string good = S101EmberFrames(EmberHex(message));
  // Whether an error is due depends on what was collected before the cut: "FE FD" holds no content
  // byte yet, while the other two lose four and five.
  const struct {
    const char* Cut;
    std::vector<std::string> Errors;  // nothing to drop when the escape was all the frame held
  } cases[] = {
      {"FE FD", {}},
      {"FE 00 0E 00 01 FD", {"S101 frame cut off by the next one"}},
      {"FE 00 0E 00 01 C0 FD", {"S101 frame cut off by the next one"}},
  };
  for (const auto& [cut, errors] : cases) {
    SCOPED_TRACE(cut);
    TS101Capture capture;
    // The good frame's FE comes right after the FD. Taken as the escaped byte it would turn into
    // DE, and the frame would lose its start.
    capture.Reader.ReadBytes(EmberHex(cut) + good);
    EXPECT_EQ(capture.Messages, std::vector<std::string>{EmberToHex(EmberHex(message))});
    EXPECT_EQ(capture.Errors, errors);
    // Byte by byte, the same.
    TS101Capture bytewise;
    for (char c : EmberHex(cut) + good) bytewise.Reader.ReadBytes(std::string(1, c));
    EXPECT_EQ(bytewise.Messages, capture.Messages);
  }
}

// Integers are two's complement, so 128 needs a leading 00 to keep 80 from reading as -128. In a
// real the first byte holds the sign, then come exponent and mantissa: 80 FE 03 has exponent -2
// and mantissa 11b, read as 1.1b, giving 1.5 / 4 = 0.375. Path numbers carry seven bits a byte,
// high bit set while more follow: 82 2C is 2 * 128 + 44 = 300.
TEST(EmberBer, ValuesDecodeFromHandWrittenBytes) {
  const struct {
    const char* Bytes;
    std::string Expected;
  } cases[] = {
      {"02 01 05", "integer 5"},
      {"02 02 00 80", "integer 128"},
      {"02 01 FF", "integer -1"},
      {"02 02 FF 7F", "integer -129"},
      {"02 08 7F FF FF FF FF FF FF FF", "integer 9223372036854775807"},
      {"02 09 FF 80 00 00 00 00 00 00 00", "integer -9223372036854775808"},  // a redundant leading byte
      {"09 00", "real 0"},
      {"09 03 80 00 01", "real 1"},
      // The mantissa 101b reads as 1.01b: 2.5, not 10.
      {"09 03 80 01 05", "real 2.5"},
      {"09 03 C0 01 05", "real -2.5"},
      {"09 03 80 FE 03", "real 0.375"},
      {"09 01 40", "real inf"},
      {"09 01 41", "real -inf"},
      {"01 01 00", "boolean false"},
      {"01 01 FF", "boolean true"},
      {"0D 04 01 02 82 2C", "oid 1.2.300"},
      {"0D 00", "oid -"},
      // Long length form, and a tag number beyond 30 in two bytes.
      {"04 81 03 61 62 63", "octets abc"},
      {"9F 1F 01 07", "context 31 primitive 1 bytes"},
  };
  for (const auto& c : cases) {
    const std::string bytes = EmberHex(c.Bytes);
    TBerReader reader(bytes);
    const TBerTLV tlv = reader.Next();
    // Next must have taken header and contents whole, also with a long length or a tag of two
    // bytes.
    EXPECT_TRUE(reader.AtEnd()) << c.Bytes;
    std::string got;
    // The tag picks the decoder, since the contents alone do not tell their type. Tags without a
    // branch here are described by number, form and size.
    if (tlv.Tag == BerUniversal(kBerInteger)) {
      const int64_t value = BerDecodeInteger(tlv.Content);
      got = "integer " + (value == std::numeric_limits<int64_t>::min() ? std::string("-9223372036854775808")
                                                                       : std::to_string(value));
    } else if (tlv.Tag == BerUniversal(kBerReal)) {
      const double value = BerDecodeReal(tlv.Content);
      std::ostringstream text;
      // The stream's default format drops trailing zeros and writes infinities as "inf", which is
      // how the table spells them.
      text << value;
      got = "real " + text.str();
    } else if (tlv.Tag == BerUniversal(kBerBoolean)) {
      got = std::string("boolean ") + (BerDecodeBoolean(tlv.Content) ? "true" : "false");
    } else if (tlv.Tag == BerUniversal(kBerRelativeOID)) {
      got = "oid " + PathText(BerDecodeRelativeOID(tlv.Content));
    } else if (tlv.Tag == BerUniversal(kBerOctetString)) {
      got = "octets " + std::string(tlv.Content);
    } else {
      got = "context " + std::to_string(tlv.Tag.Number) + (tlv.Constructed ? " constructed " : " primitive ") +
            std::to_string(tlv.Content.size()) + " bytes";
    }
    EXPECT_EQ(got, c.Expected) << c.Bytes;
  }
}

TEST(EmberBer, IndefiniteLengthsAreReadToTheirEnd) {
  // SEQUENCE (indefinite) { INTEGER 5, SEQUENCE (indefinite) { BOOLEAN true } } then INTEGER 7.
  const std::string bytes = EmberHex("30 80 02 01 05 30 80 01 01 FF 00 00 00 00 02 01 07");
  // An indefinite value ends at a 00 00 of its own level. The first pair closes the inner sequence
  // and the second the outer one; stopping at the first pair would leave the 7 out of reach.
  TBerReader reader(bytes);
  const TBerTLV outer = reader.Next();
  EXPECT_EQ(outer.Tag, BerUniversal(kBerSequence));
  // Enter opens a second reader on the contents, while the first already stands behind the whole
  // outer value.
  TBerReader inner = reader.Enter(outer);
  EXPECT_EQ(BerDecodeInteger(inner.Next().Content), 5);
  TBerReader nested = inner.Enter(inner.Next());
  EXPECT_TRUE(BerDecodeBoolean(nested.Next().Content));
  // The end marker is not handed out as an element: after the nested sequence the inner reader is
  // done.
  EXPECT_TRUE(inner.AtEnd());
  EXPECT_EQ(BerDecodeInteger(reader.Next().Content), 7);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(EmberBer, MalformedInputIsRefusedWithAClearReason) {
  std::string deep;
  // None of the 60 sequences is closed, so the input also lacks its ends. Expecting the nesting
  // reason shows that the depth is limited on the way in, before the end of the input is reached.
  for (int i = 0; i < 60; ++i) deep += "30 80 ";
  // These fail in Next itself. A length of FF FF FF FF must be held against the bytes that are
  // there, and one of 9 bytes would not fit into 64 bits.
  const struct {
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"02 05 01", "runs past the end"},
      {"30 84 FF FF FF FF", "runs past the end"},
      {"04 89 00 00 00 00 00 00 00 00 01", "length of 9 bytes"},
      {"02", "cut off before its length"},
      {"1F 81 81 81 81 81 01 00", "tag number too large"},
      {"02 80 00 00", "primitive value with indefinite length"},
      {"30 80 02 01 05", "without its end"},
      {deep, "nesting deeper"},
  };
  for (const auto& c : cases) {
    try {
      const std::string bytes = EmberHex(c.Bytes);
      TBerReader reader(bytes);
      reader.Next();
      // Reached only when Next returned normally. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "accepted " << c.Bytes;
    } catch (const EEmberDecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << c.Bytes << ": " << e.what();
    }
  }
  // These are well formed as elements, and only their contents are bad. 00 80 and seven zero bytes
  // is 2^63, one more than a signed 64-bit integer holds; 90 80 80 80 80 00 is 16 * 128^5 = 2^39,
  // beyond a 32-bit path number.
  const struct {
    const char* Bytes;
    // A plain function pointer is enough because the lambdas capture nothing. The double only
    // gives them a common result type; the test looks at the exception alone.
    double (*Decode)(std::string_view);
    const char* Reason;
  } values[] = {
      {"02 00", [](std::string_view b) { return double(BerDecodeInteger(b)); }, "without contents"},
      {"02 09 00 80 00 00 00 00 00 00 00", [](std::string_view b) { return double(BerDecodeInteger(b)); },
       "beyond 64 bits"},
      {"01 02 00 00", [](std::string_view b) { return double(BerDecodeBoolean(b)); }, "boolean of 2 bytes"},
      {"0D 01 81", [](std::string_view b) { return double(BerDecodeRelativeOID(b).size()); }, "cut off"},
      {"0D 06 90 80 80 80 80 00", [](std::string_view b) { return double(BerDecodeRelativeOID(b).size()); },
       "beyond 32 bits"},
      {"09 02 80 01", [](std::string_view b) { return BerDecodeReal(b); }, "without its mantissa"},
      {"09 01 80", [](std::string_view b) { return BerDecodeReal(b); }, "bad exponent"},
      {"09 02 B0 01", [](std::string_view b) { return BerDecodeReal(b); }, "reserved base"},
  };
  for (const auto& c : values) {
    const std::string bytes = EmberHex(c.Bytes);
    TBerReader reader(bytes);
    // Stands outside the try block: a refusal already at this point would be the wrong failure and
    // must not pass as the expected one.
    const TBerTLV tlv = reader.Next();
    try {
      c.Decode(tlv.Content);
      ADD_FAILURE() << "accepted " << c.Bytes;
    } catch (const EEmberDecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << c.Bytes << ": " << e.what();
    }
  }
}

// Tag numbers from 31 on follow a first byte whose low five bits are all set, seven bits a byte:
// 200 is 1 * 128 + 72, hence 81 48. Reals go out with trailing zero bits of the mantissa removed,
// so 1.0 needs the single byte 01.
TEST(EmberBer, TheWriterUsesTheShortestForms) {
  const struct {
    std::function<void(TBerWriter&)> Write;
    const char* Expected;
  } cases[] = {
      {[](TBerWriter& w) { w.Integer(0); }, "02 01 00"},
      {[](TBerWriter& w) { w.Integer(127); }, "02 01 7F"},
      {[](TBerWriter& w) { w.Integer(128); }, "02 02 00 80"},
      {[](TBerWriter& w) { w.Integer(-1); }, "02 01 FF"},
      {[](TBerWriter& w) { w.Integer(-129); }, "02 02 FF 7F"},
      {[](TBerWriter& w) { w.Integer(std::numeric_limits<int64_t>::min()); }, "02 08 80 00 00 00 00 00 00 00"},
      {[](TBerWriter& w) { w.Real(1.0); }, "09 03 80 00 01"},
      {[](TBerWriter& w) { w.Real(2.5); }, "09 03 80 01 05"},
      {[](TBerWriter& w) { w.Real(-2.5); }, "09 03 C0 01 05"},
      {[](TBerWriter& w) { w.Real(0.0); }, "09 00"},
      {[](TBerWriter& w) { w.Real(HUGE_VAL); }, "09 01 40"},
      {[](TBerWriter& w) { w.Real(NAN); }, "09 01 42"},
      {[](TBerWriter& w) { w.RelativeOID({1, 2, 300}); }, "0D 04 01 02 82 2C"},
      {[](TBerWriter& w) { w.Boolean(true); }, "01 01 FF"},
      {[](TBerWriter& w) { w.UTF8String("\xC3\xA4"); }, "0C 02 C3 A4"},
      {[](TBerWriter& w) { w.WriteTag(BerContext(31), true); }, "BF 1F"},
      {[](TBerWriter& w) { w.WriteTag(BerApplication(200), false); }, "5F 81 48"},
      // A constructed value of 200 bytes gets a long length.
      {[](TBerWriter& w) {
         // The inner string takes 3 header bytes and 197 of contents, 200 together or C8. Begin
         // cannot know that yet, so the two-byte length 81 C8 is settled in End.
         w.Begin(BerContext(0));
         w.OctetString(std::string(197, 'x'));
         w.End();
       },
       "A0 81 C8 04 81 C5"},
  };
  for (const auto& c : cases) {
    TBerWriter writer;
    c.Write(writer);
    const std::string expected = EmberToHex(EmberHex(c.Expected));
    // Only the start is compared, because the last case goes on with 197 bytes the table leaves
    // out.
    EXPECT_EQ(EmberToHex(writer.Bytes()).substr(0, expected.size()), expected);
  }
  // Reals read back exactly, from the largest to the smallest.
  for (double value : {0.1, -1234.5678, 1e300, -1e-300, 5e-324, 3.0, 1.0 / 3.0, 65536.0}) {
    // 5e-324 is the smallest positive double, and 0.1 and 1.0 / 3.0 have no short binary form, so
    // a dropped mantissa bit would show. The comparison is exact on purpose.
    TBerWriter writer;
    writer.Real(value);
    TBerReader reader(writer.Bytes());
    EXPECT_EQ(BerDecodeReal(reader.Next().Content), value);
  }
}

// Lengths up to 127 take one byte; from 128 on a count byte and the length
// in as few bytes as it needs, for a primitive value and for a constructed
// one whose length is filled in at its end. The reader takes each back.
TEST(EmberBer, LengthsAroundTheShortAndLongFormsAreWrittenAndReadBack) {
  const struct {
    size_t Length;
    const char* Encoded;
  } cases[] = {
      {0, "00"}, {127, "7F"}, {128, "81 80"}, {129, "81 81"}, {255, "81 FF"}, {256, "82 01 00"}, {65536, "83 01 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + " bytes");
    const std::string contents(c.Length, 'x');
    TBerWriter primitive;
    primitive.OctetString(contents);
    TBerWriter constructed;
    constructed.Begin(BerContext(0));
    // Appended raw, without a header of its own, so that the constructed value is exactly c.Length
    // bytes long. Next does not look inside a value of definite length, so the contents need not
    // be valid BER.
    constructed.Bytes().append(contents);
    constructed.End();
    // Both writers must give the same length bytes and differ in the tag only.
    for (const auto& [writer, tag] : {std::pair{&primitive, "04"}, std::pair{&constructed, "A0"}}) {
      const std::string header = EmberToHex(EmberHex(std::string(tag) + " " + c.Encoded));
      const std::string written = writer->Bytes();
      // Shows that no spare byte stays behind where End filled in the length: 65536 bytes under A0
      // 83 01 00 00 make 65541.
      EXPECT_EQ(written.size(), EmberHex(header).size() + c.Length) << tag;
      EXPECT_EQ(EmberToHex(written.substr(0, EmberHex(header).size())), header);
      TBerReader reader(written);
      const TBerTLV tlv = reader.Next();
      EXPECT_TRUE(reader.AtEnd()) << tag;
      EXPECT_EQ(tlv.Content, contents) << tag;
    }
    // One byte short, the reader refuses the value rather than read past it.
    const std::string cut = primitive.Bytes().substr(0, primitive.Bytes().size() - 1);
    // For an empty value the last byte is the length itself; cutting it leaves a lone tag, which
    // is another error than missing contents.
    if (c.Length > 0) {
      TBerReader reader(cut);
      EXPECT_THROW(reader.Next(), EEmberDecodeError);
    }
  }
}

// Outside in, a message is the root 60, the collection 6B and one A0 per element. A qualified
// element such as 69 carries its full path, while a nested one such as 61 has only its own number,
// and the decoder puts the parents' numbers in front: node 1 with child 2 gives 1.2.
TEST(EmberGlow, MessagesDecodeIntoTheirElements) {
  const struct {
    const char* Name;
    const char* Bytes;
    // The flags add up the fields found: 1 for the identifier, 4 for the value, 2048 for the type.
    // Identifier and value give 5, value and type 2052.
    std::vector<std::string> Lines;
  } cases[] = {
      {"qualified parameter with identifier and value",
       "60 1E 6B 1C A0 1A 69 18 A0 05 0D 03 01 02 03 A1 0F 31 0D A0 06 0C 04 47 61 69 6E A2 03 02 01 FB",
       {"parameter 1.2.3 Gain value=-5 type=1 flags=5"}},
      {"nested node with a parameter child",
       "60 2F 6B 2D A0 2B 63 29 A0 03 02 01 01 A1 07 31 05 A0 03 0C 01 61 A2 19 64 17 A0 15 61 13 A0 03 02 01 02 A1 "
       "0C 31 0A A0 03 0C 01 62 A2 03 01 01 FF",
       {"node 1 a flags=1", "parameter 1.2 b value=true type=4 flags=5"}},
      {"command inside a qualified node", "60 18 6B 16 A0 14 6A 12 A0 03 0D 01 05 A2 0B 64 09 A0 07 62 05 A0 03 02 01 20",
       {"node 5  flags=0", "command 5 32"}},
      {"unknown application tag skipped", "60 10 6B 0E A0 03 7E 01 00 A0 07 62 05 A0 03 02 01 20", {"command - 32"}},
      {"matrix with a connection",
       "60 36 6B 34 A0 32 71 30 A0 03 0D 01 04 A1 11 31 0F A0 03 0C 01 6D A4 03 02 01 02 A5 03 02 01 03 A5 16 30 14 A0 "
       "12 70 10 A0 03 02 01 01 A1 04 0D 02 00 02 A2 03 02 01 01",
       {"matrix 4 m 2x3", "connection 4 target=1 op=1 sources 0 2"}},
      {"enumeration value marked by its type", "60 19 6B 17 A0 15 69 13 A0 03 0D 01 07 A1 0C 31 0A A2 03 02 01 02 AD 03 02 01 06",
       {"parameter 7  value=<Enum 2> type=6 flags=2052"}},
      {"invocation result",
       "60 1A 77 18 A0 03 02 01 09 A1 03 01 01 FF A2 0C 30 0A A0 03 02 01 05 A0 03 0C 01 78",
       {"result 9 ok 5 x"}},
      {"function with its arguments and result",
       "60 44 6B 42 A0 40 74 3E A0 04 0D 02 02 01 A1 36 31 34 A0 05 0C 03 61 64 64 A2 1E 30 1C A0 0C 75 0A A0 03 02 01 "
       "01 A1 03 0C 01 61 A0 0C 75 0A A0 03 02 01 01 A1 03 0C 01 62 A3 0B 30 09 A0 07 75 05 A0 03 02 01 01",
       {"function 2.1 add args=2 results=1"}},
      {"invocation of a function",
       "60 30 6B 2E A0 2C 74 2A A0 04 0D 02 02 01 A2 22 64 20 A0 1E 62 1C A0 03 02 01 21 A2 15 76 13 A0 03 02 01 04 A1 "
       "0C 30 0A A0 03 02 01 03 A0 03 02 01 FC",
       {"function 2.1  args=0 results=0", "command 2.1 33 invocation 4 3 -4"}},
      {"indefinite lengths",
       "60 80 6B 80 A0 80 69 13 A0 03 0D 01 09 A1 0C 31 0A A0 03 0C 01 78 A2 03 01 01 00 00 00 00 00 00 00",
       {"parameter 9 x value=false type=4 flags=5"}},
      // Faults: what came before is reported, then the reason.
      {"not a root", "6B 00", {"error: Glow message does not start with a root"}},
      {"element without a number", "60 0E 6B 0C A0 0A 63 08 A1 06 31 04 A0 02 0C 00",
       {"error: Glow element without its number or path"}},
      {"length past the end after one good element",
       "60 2F 6B 2D A0 2B 63 29 A0 03 02 01 01 A1 07 31 05 A0 03 0C 01 61 A2 19 64 17 A0 15 61 13 A0 03 02 01 02 A1 "
       "0C 31 0A A0 03 0C 01 62 A2 03 01 05 FF",
       {"node 1 a flags=1", "error: BER length 5 runs past the end (1 bytes left)"}},
      {"value of a kind Glow has no use for", "60 13 6B 11 A0 0F 69 0D A0 03 0D 01 07 A1 06 31 04 A2 02 30 00",
       {"error: Glow value of an unknown kind"}},
  };
  for (const auto& c : cases) {
    TGlowRecorder recorder;
    try {
      // Elements reach the recorder while decoding goes on, so those ahead of a fault are kept
      // when the exception comes.
      GlowDecodeMessage(EmberHex(c.Bytes), recorder);
    } catch (const EEmberDecodeError& e) {
      // The whole message is compared here, not a part of it, so rewording an error in the decoder
      // breaks this table.
      recorder.Lines.push_back(std::string("error: ") + e.what());
    }
    EXPECT_EQ(recorder.Lines, c.Lines) << c.Name;
  }
}

TEST(EmberGlow, TheOutputWritesQualifiedElementsAsHandWritten) {
  // Only the number is set, yet the expected bytes end in a second field of -1, A1 03 02 01 FF.
  SGlowCommand getDirectory;
  getDirectory.Number = GlowCommandType_GetDirectory;
  SGlowCommand invoke;
  invoke.Number = GlowCommandType_Invoke;
  invoke.HasInvocation = true;
  // The id 4 and the arguments 3 and -4 give the same bytes that the decoding test above reads
  // back as "invocation 4 3 -4".
  invoke.Invocation.InvocationId = 4;
  invoke.Invocation.Arguments = {TGlowTreeValue::NewInteger(3), TGlowTreeValue::NewInteger(-4)};
  SGlowParameter value;
  value.Value = TGlowTreeValue::NewInteger(-5);
  SGlowConnection connection;
  connection.Target = 1;
  // The sources travel as one relative OID, 0D 02 00 02, and not as a list of integers.
  connection.Sources = {0, 2};
  connection.Operation = GlowConnectionOperation_Connect;
  const struct {
    const char* Name;
    // An empty path puts the command straight into the root's collection. Otherwise it is wrapped
    // in the element it addresses: tag 6A, a qualified node, by default, and 74, a qualified
    // function, with the 2 passed for the invocation. The lambdas refer to the structures above,
    // which live until the test ends.
    std::function<void(TGlowOutput&)> Write;
    const char* Expected;
  } cases[] = {
      {"GetDirectory at the root", [&](TGlowOutput& o) { o.WriteQualifiedCommand({}, getDirectory); },
       "60 10 6B 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF"},
      {"GetDirectory of node 1.2", [&](TGlowOutput& o) { o.WriteQualifiedCommand({1, 2}, getDirectory); },
       "60 1E 6B 1C A0 1A 6A 18 A0 04 0D 02 01 02 A2 10 64 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF"},
      {"a value alone", [&](TGlowOutput& o) { o.WriteQualifiedParameter({1, 2, 3}, value, GlowFieldFlag_Value); },
       "60 16 6B 14 A0 12 69 10 A0 05 0D 03 01 02 03 A1 07 31 05 A2 03 02 01 FB"},
      {"an invocation", [&](TGlowOutput& o) { o.WriteQualifiedCommand({2, 1}, invoke, 2); },
       "60 30 6B 2E A0 2C 74 2A A0 04 0D 02 02 01 A2 22 64 20 A0 1E 62 1C A0 03 02 01 21 A2 15 76 13 A0 03 02 01 04 A1 "
       "0C 30 0A A0 03 02 01 03 A0 03 02 01 FC"},
      {"a crosspoint", [&](TGlowOutput& o) { o.WriteQualifiedMatrix({4}, SGlowMatrix{}, 0, {connection}); },
       "60 23 6B 21 A0 1F 71 1D A0 03 0D 01 04 A5 16 30 14 A0 12 70 10 A0 03 02 01 01 A1 04 0D 02 00 02 A2 03 02 01 01"},
  };
  for (const auto& c : cases) {
    TGlowOutput output;
    c.Write(output);
    EXPECT_EQ(EmberToHex(output.Message()), EmberToHex(EmberHex(c.Expected))) << c.Name;
  }
}

TEST(EmberGlow, TreeElementsWriteTheirFieldsWithEscapedIdentifiers) {
  TGlowTree tree;
  // Added without a number, the node gets 0: the elements below it are expected under the paths 00
  // 01 and 00 03.
  TGlowTreeNode* state = tree.Root().AddNode("State");
  TGlowTreeParameter* onAir = state->AddParameterWithNumber(1, "On Air");
  onAir->SetAccess(GlowAccess_ReadWrite);
  onAir->SetValue(TGlowTreeValue::NewBoolean(true));
  TGlowTreeNode* digit = state->AddNodeWithNumber(3, "1x");
  // Makes the description field A1 appear for this node; the parameter has none, and its expected
  // bytes skip A1.
  digit->SetDescription("d");
  const struct {
    const char* Name;
    TGlowTreeElement* Element;
    // The mask limits what is written. With GlowFieldFlag_Value only the path and the value go
    // out, though access and type are known too.
    GlowFieldFlags Mask;
    const char* Expected;
  } cases[] = {
      // Identifier, value, access, isOnline, type; the description flag is not set.
      {"parameter", onAir, GlowFieldFlags_All,
       "60 2E 6B 2C A0 2A 69 28 A0 04 0D 02 00 01 A1 20 31 1E A0 08 0C 06 4F 6E 20 41 69 72 A2 03 01 01 FF A5 03 02 01 "
       "03 A9 03 01 01 FF AD 03 02 01 04"},
      // An identifier starting with a digit goes out with an underscore.
      {"node", digit, GlowFieldFlags_All,
       "60 21 6B 1F A0 1D 6A 1B A0 04 0D 02 00 03 A1 13 31 11 A0 05 0C 03 5F 31 78 A1 03 0C 01 64 A3 03 01 01 FF"},
      {"value only", onAir, GlowFieldFlag_Value, "60 15 6B 13 A0 11 69 0F A0 04 0D 02 00 01 A1 07 31 05 A2 03 01 01 FF"},
  };
  for (const auto& c : cases) {
    TGlowOutput output;
    c.Element->WriteGlowOutput(output, c.Mask);
    EXPECT_EQ(EmberToHex(output.Message()), EmberToHex(EmberHex(c.Expected))) << c.Name;
  }
  // The underscore exists only in the written bytes; the tree keeps the name as it was given.
  EXPECT_EQ(digit->fIdentifierPath, "State/1x");
  TGlowOutput output;
  // The root has no path of its own to be written under, so asking it to write itself is an error
  // rather than an empty message.
  EXPECT_THROW(tree.Root().WriteGlowOutput(output, GlowFieldFlags_All), ERangeError);
}
