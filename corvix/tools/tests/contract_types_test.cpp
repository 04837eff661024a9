#include "../contract_types.h"

#include "bridge/command.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Tone : std::uint8_t { light, dark };

struct Leaf {
  std::string id;
};

struct Sample {
  std::string text;
  bool flag = false;
  std::uint16_t port = 0;
  std::vector<Leaf> leaves;
  std::array<std::int32_t, 4> box{};
  std::optional<std::string> note;
  std::optional<std::uint64_t> size;
  std::vector<std::string> tags;
  Tone tone = Tone::light;
  zembrik::record::Json extra;
  std::optional<std::vector<Leaf>> more;
};

// A second record that calls itself "Leaf".
struct OtherLeaf {
  bool on = false;
};

}  // namespace

namespace zembrik::record {

template <>
struct EnumNames<Tone> {
  static constexpr std::array<std::string_view, 2> names{"light", "dark"};
};

template <>
struct Describe<Leaf> {
  static constexpr std::string_view name = "Leaf";
  static constexpr std::array fields{required_field<&Leaf::id>("id")};
};

template <>
struct Describe<OtherLeaf> {
  static constexpr std::string_view name = "Leaf";
  static constexpr std::array fields{required_field<&OtherLeaf::on>("on")};
};

template <>
struct Describe<Sample> {
  using R = Sample;
  static constexpr std::string_view name = "Sample";
  static constexpr std::array fields{
      required_field<&R::text>("text"),
      defaulted_field<&R::flag>("flag"),
      required_field<&R::port>("port"),
      required_field<&R::leaves>("leaves"),
      required_field<&R::box>("box"),
      optional_field<&R::note>("note"),
      nullable_field<&R::size>("size"),
      defaulted_field_omitted_when_empty<&R::tags>("tags"),
      required_field<&R::tone>("tone"),
      required_field<&R::extra>("extra-data"),
      optional_field<&R::more>("more"),
  };
};

}  // namespace zembrik::record

namespace corvix::tools {
namespace {

using record::shape_of;

TEST(ContractTypes, ValuesAreTypedAsTheNativeSideWritesThem) {
  struct Case {
    const record::Shape& shape;
    std::string type;
  };
  TypeScriptTypes types;
  const Case cases[] = {
      {shape_of<void>(), "null"},
      {shape_of<record::Json>(), "unknown"},
      {shape_of<std::string>(), "string"},
      {shape_of<std::uint64_t>(), "number"},
      {shape_of<double>(), "number"},
      {shape_of<std::optional<std::string>>(), "string | null"},
      {shape_of<std::vector<Tone>>(), "('light' | 'dark')[]"},
      {shape_of<std::array<std::uint8_t, 3>>(), "[number, number, number]"},
      {shape_of<std::vector<Leaf>>(), "Leaf[]"},
      {shape_of<Tone>(), "'light' | 'dark'"},
  };
  for (const auto& c : cases) EXPECT_EQ(types.type_of(c.shape), c.type) << c.shape.name;
}

TEST(ContractTypes, ARecordAndTheRecordsItHoldsBecomeInterfaces) {
  TypeScriptTypes types;
  EXPECT_EQ(types.type_of(shape_of<Sample>()), "Sample");
  const auto interfaces = types.interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error();
  EXPECT_EQ(interfaces.value(),
            "export interface Leaf {\n"
            "  id: string;\n"
            "}\n"
            "export interface Sample {\n"
            "  text: string;\n"
            "  flag: boolean;\n"
            "  port: number;\n"
            "  leaves: Leaf[];\n"
            "  box: [number, number, number, number];\n"
            "  note?: string;\n"
            "  size: number | null;\n"
            "  tags?: string[];\n"
            "  tone: 'light' | 'dark';\n"
            "  'extra-data': unknown;\n"
            "  more?: Leaf[];\n"
            "}\n");
}

// What a command may be sent: members with a default or optional ones may be
// left out (optional ones sent as null too), which gives a record of its own
// only where that differs from the answers.
TEST(ContractTypes, ArgumentsAreTypedAsACommandReadsThem) {
  TypeScriptTypes types;
  EXPECT_EQ(types.arguments_of(shape_of<void>()), "Record<string, never>");
  EXPECT_EQ(types.arguments_of(shape_of<Leaf>()), "{ id: string }");
  EXPECT_EQ(types.arguments_of(shape_of<Sample>()),
            "{ text: string; flag?: boolean; port: number; leaves: Leaf[]; box: [number, number, number, number]; "
            "note?: string | null; size?: number | null; tags?: string[]; tone: 'light' | 'dark'; 'extra-data': unknown; "
            "more?: Leaf[] | null }");
  EXPECT_EQ(types.type_of(shape_of<std::vector<Sample>>(), TypeScriptTypes::Side::sent), "SampleInput[]");
  EXPECT_EQ(types.type_of(shape_of<Leaf>(), TypeScriptTypes::Side::sent), "Leaf");
  const auto interfaces = types.interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error();
  EXPECT_NE(interfaces.value().find("export interface SampleInput {\n  text: string;\n  flag?: boolean;\n"), std::string::npos);
  EXPECT_EQ(interfaces.value().find("export interface Sample {"), std::string::npos);
}

TEST(ContractTypes, AServiceAnswerIsAnObjectOfItsOwnName) {
  TypeScriptTypes types;
  EXPECT_EQ(types.type_of(bridge::result_shape<bridge::ServiceAnswer>()), "ServiceAnswer");
  EXPECT_EQ(types.type_of(bridge::result_shape<record::Json>()), "unknown");
  const auto interfaces = types.interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error();
  EXPECT_EQ(interfaces.value(), "export type ServiceAnswer = { [key: string]: unknown };\n");
}

TEST(ContractTypes, TwoRecordsUnderOneNameAreRefused) {
  TypeScriptTypes types;
  types.type_of(shape_of<Leaf>());
  types.type_of(shape_of<Leaf>());
  ASSERT_TRUE(types.interfaces());
  types.type_of(shape_of<OtherLeaf>());
  const auto interfaces = types.interfaces();
  ASSERT_FALSE(interfaces);
  EXPECT_EQ(interfaces.error(), "two records are named Leaf");
}

}  // namespace
}  // namespace corvix::tools
