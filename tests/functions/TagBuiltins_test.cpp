// The asset tag builtins, called by name as scripts call them, in a
// writer-made game whose TAGS chunk tags the sprite spr_b, the object obj_a,
// a particle system (no name here) and the room rm_main: adding (once, no
// empty tags), testing all or any, removing, clearing and listing tags,
// finding tagged assets by kind and by name, and every count, type and
// tag-list error with its default result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ErrorReport.h"
#include "datawriter/DataWriter.h"
#include "functions/Function/Function_Assets.h"
#include "functions/Function/Function_Tags.h"
#include "shell/TagManager.h"
#include "script/Code_Function.h"
#include "script/Error.h"
#include "support/BuiltinCalls.h"
#include "support/CaptureConsole.h"
#include "support/TestLinkage.h"
#include "support/Values.h"
#include "support/WorldGame.h"

namespace TagBuiltins_test {

namespace {

using testvalues::Num;
using testvalues::Str;

// Builds a small game in memory and calls the tag builtins against it by name. Each test loads
// that game afresh, registers the builtins and points DebugConsole at a capturing console. Faults
// are reported in two ways that the tests keep apart: a raised error, read through RaisedError,
// and a console line, read through Console. Real and Tags turn results into plain values, while
// TextsOf flattens arrays so that they compare as lists. The registered functions, the console
// pointer and the error flags are global, so TearDown puts them back.
std::vector<uint8_t> WriteGame() {
    twdata::Writer w;
    StartGameFile(w, {0});
    const twdata::Mark pages = AddSquarePage(w, SizedTexture(32, 32), 16);
    twdata::Sprite a;
    a.name = "spr_a";
    a.width = a.height = 16;
    a.frames = {0};
    twdata::Sprite b = a;
    b.name = "spr_b";
    twdata::SpriteSet sprites;
    // The position in this list is the asset index: spr_a becomes 0 and spr_b becomes 1. The tag
    // records below and the calls by index rely on that order.
    sprites.sprites = {a, b};
    twdata::AddSprites(w, sprites, pages);
    twdata::Object obj;
    obj.name = "obj_a";
    twdata::AddObjects(w, {obj});
    twdata::Room room;
    room.name = "rm_main";
    twdata::AddRooms(w, {room});
    twdata::TagChunk tags;
    tags.names = {"enemy", "boss", "flying"};
    // An asset is identified by kind and index together. The object and the room both have index 0
    // and still keep separate tags.
    tags.assets = {
        {.type = ASSET_SPRITE, .index = 1, .tags = {"enemy", "flying"}},
        {.type = ASSET_OBJECT, .index = 0, .tags = {"enemy"}},
        {.type = ASSET_PARTICLESYSTEM, .index = 2, .tags = {"enemy"}},
        {.type = ASSET_ROOM, .index = 0, .tags = {"boss"}},
    };
    twdata::AddTags(w, tags);
    return BuildGameFile(w);
}

// Makes an array value whose elements are strings, filled in place after the array is created at
// its final size. An empty list gives Array_Create(0), which the builtins treat as an invalid tags
// argument, not as a list asking for nothing.
RValue Strings(const std::vector<const char*>& texts) {
    RValue v = testvalues::Kind(VALUE_ARRAY);
    v.arr = Array_Create(static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) RValue_InitString(&v.arr->items[i], texts[i]);
    return v;
}

// The texts of an array result, in order (numbers as "#n").
std::vector<std::string> TextsOf(const RValue& v) {
    std::vector<std::string> out;
    // A non-fatal check, because the ASSERT macros cannot be used in a function that returns a
    // value. The explicit return below then keeps a wrong kind from being read as an array.
    EXPECT_EQ(v.Kind(), VALUE_ARRAY);
    if (v.Kind() != VALUE_ARRAY || v.arr == nullptr) return out;
    for (int i = 0; i < v.arr->length; ++i) {
        const RValue& e = v.arr->items[i];
        // The "#" keeps the number 1 apart from the string "1". std::to_string prints six
        // decimals, so index 1 comes out as "#1.000000", the form the expected lists use.
        out.push_back(e.Kind() == VALUE_STRING ? e.AsString() : "#" + std::to_string(e.real));
    }
    return out;
}

// For results whose order the tests leave open. Sorting keeps duplicates, so an asset listed twice
// still fails the comparison. The order is that of text, where "#10.000000" comes before
// "#2.000000".
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class TagBuiltinsTest : public WorldGameTest, protected BuiltinCalls {
protected:
    void SetUp() override {
        LoadGame(WriteGame(), FillUnusedCodeLinkage);
        // A fatal failure inside LoadGame ends only LoadGame itself, so it has to be asked for
        // here before going on without a game.
        if (HasFatalFailure()) return;
        // Clears what is registered before the tag builtins go in, so the names called by the
        // tests come from InitTagFunctions.
        Function_FreeAll();
        InitTagFunctions();
        Error_SetSuppressed(true);
        // The old pointer must be kept before it is overwritten, since TearDown restores it from
        // here.
        saved = DebugConsole;
        DebugConsole = &console;
    }
    void TearDown() override {
        // The capturing console is a member of the fixture and dies with it, so the global pointer
        // must stop referring to it first.
        DebugConsole = saved;
        Function_FreeAll();
        Error_SetSuppressed(false);
        Error_SetHappened(false);
        WorldGameTest::TearDown();
    }
    // Calls a builtin that should succeed with a number: any raised error fails the test, even
    // when the returned value is the expected one. Console lines are not looked at here, so a test
    // that expects one checks it separately.
    double Real(const char* name, std::initializer_list<RValue> args) {
        const RValue r = Call(name, args);
        EXPECT_EQ(r.Kind(), VALUE_NUMBER) << name;
        EXPECT_EQ(RaisedError(), "") << name;
        return r.real;
    }
    // Checks that the result is an array but not whether an error was raised, so an empty list
    // alone does not tell an untagged asset from a refused call.
    std::vector<std::string> Tags(std::initializer_list<RValue> args) {
        return TextsOf(Call("asset_get_tags", args));
    }
    // Hands over the captured text and empties it, so each check sees just what was written since
    // the previous one.
    std::string Console() {
        std::string t = console.text;
        console.text.clear();
        return t;
    }

    CaptureConsole console;
    tagIConsole* saved = nullptr;
};

using List = std::vector<std::string>;

TEST_F(TagBuiltinsTest, TheDataFilesTagsAreReadByNameOrByIndexAndType) {
    EXPECT_EQ(Tags({Str("spr_b")}), (List{"enemy", "flying"}));
    // Index 1 with the sprite kind is spr_b, so this reaches the same entry as the name does
    // above.
    EXPECT_EQ(Tags({Num(1), Num(ASSET_SPRITE)}), (List{"enemy", "flying"}));
    EXPECT_EQ(Tags({Str("obj_a")}), (List{"enemy"}));
    EXPECT_EQ(Tags({Num(0), Num(ASSET_ROOM)}), (List{"boss"}));
    // Untagged, another kind of the same index, a name that is no asset.
    EXPECT_EQ(Tags({Str("spr_a")}), List{});
    // The only object has index 0. The tags of sprite 1 must not show up under the same index of
    // another kind.
    EXPECT_EQ(Tags({Num(1), Num(ASSET_OBJECT)}), List{});
    EXPECT_EQ(Tags({Str("no_such_asset")}), List{});
    EXPECT_EQ(TagManager::TagCount(), 3);
}

TEST_F(TagBuiltinsTest, AddingSkipsRepeatsAndEmptyTextsAndReportsWhetherAnyWasAdded) {
    // Of the three texts one is new, one repeats it and one is empty. A single added tag is enough
    // for the result 1.
    EXPECT_EQ(Real("asset_add_tags", {Str("spr_a"), Strings({"shiny", "shiny", ""})}), 1.0);
    EXPECT_EQ(Tags({Str("spr_a")}), (List{"shiny"}));
    // The asset already carries this tag, so nothing changes and the result is 0.
    EXPECT_EQ(Real("asset_add_tags", {Str("spr_a"), Str("shiny")}), 0.0);
    // The empty text must not become a known tag either, besides being kept off the asset.
    EXPECT_EQ(TagManager::FindTag(""), nullptr);
    // A known tag and a new one, by index and type, appended in list order.
    EXPECT_EQ(Real("asset_add_tags", {Num(1), Strings({"boss", "flying", "armoured"}), Num(ASSET_SPRITE)}), 1.0);
    // "flying" was already there and keeps its second place; "boss" and "armoured" follow in the
    // order they were passed.
    EXPECT_EQ(Tags({Str("spr_b")}), (List{"enemy", "flying", "boss", "armoured"}));
    // Only strings of an array count; an asset name that finds nothing adds nothing.
    EXPECT_EQ(Real("asset_add_tags", {Str("obj_a"), ArrayValue({1, 2})}), 0.0);
    EXPECT_EQ(Real("asset_add_tags", {Str("no_such_asset"), Str("ghost")}), 0.0);
    EXPECT_EQ(Real("asset_add_tags", {Num(-1), Str("ghost"), Num(ASSET_SPRITE)}), 0.0);
    // Asks again for the refused index. Had the call above stored an entry under -1, this would
    // give 1.
    EXPECT_EQ(Real("asset_has_any_tag", {Num(-1), Str("ghost"), Num(ASSET_SPRITE)}), 0.0);
    // The calls that added nothing did so silently, without a console line.
    EXPECT_EQ(Console(), "");
}

TEST_F(TagBuiltinsTest, HasTagsNeedsEveryTagAndHasAnyTagOne) {
    struct Case {
        RValue asset;
        RValue tags;
        double all, any;
        const char* what;
    };
    // An array without strings asks for no tag. "All" then holds for spr_b, which has an entry,
    // while "any" finds nothing to match. spr_a has no entry at all, so both give 0.
    const Case cases[] = {
        {Str("spr_b"), Strings({"enemy", "no_such_tag"}), 0, 1, "a carried tag and no tag at all"},
        {Str("spr_b"), Strings({"enemy", "boss"}), 0, 1, "a carried tag and one it lacks"},
        {Str("spr_b"), Strings({"flying", "enemy"}), 1, 1, "both carried"},
        {Str("spr_b"), Str("boss"), 0, 0, "a single text it lacks"},
        {Str("rm_main"), Str("boss"), 1, 1, "a single text it carries"},
        {Str("spr_b"), ArrayValue({1, 2}), 1, 0, "no strings, an asset with tags"},
        {Str("spr_a"), ArrayValue({1, 2}), 0, 0, "no strings, an asset without"},
    };
    // Both builtins get the same two arguments, so each row shows where "all" and "any" part.
    for (const Case& c : cases) {
        EXPECT_EQ(Real("asset_has_tags", {c.asset, c.tags}), c.all) << c.what;
        EXPECT_EQ(Real("asset_has_any_tag", {c.asset, c.tags}), c.any) << c.what;
    }
    // A new empty array has no element storage: its line, then the default.
    RValue empty = testvalues::Kind(VALUE_ARRAY);
    empty.arr = Array_Create(0);
    // Real also demands that no error was raised, so an array without storage is reported on the
    // console alone.
    EXPECT_EQ(Real("asset_has_tags", {Str("spr_b"), empty}), 0.0);
    EXPECT_EQ(Console(), "asset_has_tag: array parameter 2 invalid\n");
    EXPECT_EQ(Real("asset_has_any_tag", {Str("spr_b"), empty}), 0.0);
    // Both builtins write the same text, with asset_has_tag as the name, whichever of them was
    // called.
    EXPECT_EQ(Console(), "asset_has_tag: array parameter 2 invalid\n");
}

TEST_F(TagBuiltinsTest, RemovingMovesTheLastTagIntoTheGapAndClearingEmptiesTheEntry) {
    // The rest of the test depends on the order x, y, z, so it stops here if the tags could not be
    // added.
    ASSERT_EQ(Real("asset_add_tags", {Str("spr_a"), Strings({"x", "y", "z"})}), 1.0);
    EXPECT_EQ(Real("asset_remove_tags", {Str("spr_a"), Str("x")}), 1.0);
    // "x" stood first, so the last tag "z" takes its place and the list shrinks from three to two.
    // Removal therefore does not keep the order of the remaining tags.
    EXPECT_EQ(Tags({Str("spr_a")}), (List{"z", "y"}));
    // Texts it does not carry, or that are no tags, remove nothing.
    EXPECT_EQ(Real("asset_remove_tags", {Str("spr_a"), Strings({"x", "no_such_tag"})}), 0.0);
    // Index 0 of the sprites is spr_a, which holds "z" and "y" at this point. "enemy" is a known
    // tag that it does not carry.
    EXPECT_EQ(Real("asset_remove_tags", {Num(0), Str("enemy"), Num(ASSET_SPRITE)}), 0.0);  // no entry
    // Clearing: 1 for an entry (now empty, and still an entry), 0 without one.
    EXPECT_EQ(Real("asset_clear_tags", {Str("spr_a")}), 1.0);
    EXPECT_EQ(Tags({Str("spr_a")}), List{});
    // The same asset as above, now by index and kind. Its entry outlived the first clearing, so
    // clearing it again still gives 1.
    EXPECT_EQ(Real("asset_clear_tags", {Num(0), Num(ASSET_SPRITE)}), 1.0);
    EXPECT_EQ(Real("asset_clear_tags", {Num(5), Num(ASSET_PATH)}), 0.0);
    EXPECT_EQ(Real("asset_clear_tags", {Str("no_such_asset")}), 0.0);
    // The tags stay known after their last carrier lost them.
    EXPECT_NE(TagManager::FindTag("x"), nullptr);
    EXPECT_EQ(Real("asset_has_tags", {Str("spr_a"), Strings({})}), 0.0);  // no storage: invalid
    // An untouched spr_a gives 0 for such a question. The 1 here comes from the entry that
    // clearing left behind.
    EXPECT_EQ(Real("asset_has_tags", {Str("spr_a"), ArrayValue({3})}), 1.0);  // an entry, nothing asked
}

TEST_F(TagBuiltinsTest, AssetIdsAreFoundForEveryKindOrOneAndNamesOnlyWhereTheKindHasThem) {
    // Runs the lookup for one kind, or for every kind when type is -1, and returns the ids as
    // sorted texts.
    auto ids = [&](RValue tags, int type) {
        List out = TextsOf(Call("tag_get_asset_ids", {tags, Num(type)}));
        EXPECT_EQ(RaisedError(), "");
        return Sorted(out);
    };
    // Ids are bare indexes without their kind: 0 is the object, 1 the sprite and 2 the particle
    // system.
    EXPECT_EQ(ids(Str("enemy"), -1), (List{"#0.000000", "#1.000000", "#2.000000"}));
    EXPECT_EQ(ids(Str("enemy"), ASSET_SPRITE), (List{"#1.000000"}));
    EXPECT_EQ(ids(Str("enemy"), ASSET_PARTICLESYSTEM), (List{"#2.000000"}));
    // The 0 is the room, through "boss", and the 1 is spr_b, through "flying". One matching tag is
    // enough.
    EXPECT_EQ(ids(Strings({"boss", "flying"}), -1), (List{"#0.000000", "#1.000000"}));
    EXPECT_EQ(ids(Str("no_such_tag"), -1), List{});
    // Each asset once, however many of the tags it carries.
    EXPECT_EQ(ids(Strings({"enemy", "flying"}), ASSET_SPRITE), (List{"#1.000000"}));

    // Names: the particle system has none here and is left out.
    EXPECT_EQ(Sorted(TextsOf(Call("tag_get_assets", {Str("enemy")}))), (List{"obj_a", "spr_b"}));
    EXPECT_EQ(Sorted(TextsOf(Call("tag_get_assets", {Strings({"enemy", "boss"})}))),
              (List{"obj_a", "rm_main", "spr_b"}));
    // An entry for an asset that does not exist contributes no name.
    Call("asset_add_tags", {Num(40), Str("boss"), Num(ASSET_SPRITE)});
    // The entry for sprite 40 was stored, as the id lookup below shows, but no name can be found
    // for it.
    EXPECT_EQ(Sorted(TextsOf(Call("tag_get_assets", {Str("boss")}))), (List{"rm_main"}));
    EXPECT_EQ(ids(Str("boss"), ASSET_SPRITE), (List{"#40.000000"}));
}

TEST_F(TagBuiltinsTest, CountAndTypeErrorsRaiseTheirTextsAndKeepTheDefault) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;
        bool arrayDefault;  // a new empty array, else the number 0
    };
    // The asset kind may be left out only when the asset is given by name. A number followed by
    // tags therefore passes the count check and fails on the missing kind. The texts for
    // asset_has_tags say asset_has_tag(), without the final s.
    const std::vector<Case> cases = {
        {"asset_add_tags", {Str("spr_b")}, "asset_add_tags() - wrong number of arguments", false},
        {"asset_add_tags", {Num(1), Str("t")}, "asset_add_tags() - asset type argument is required", false},
        {"asset_remove_tags", {Str("spr_b"), Str("enemy"), Num(1), Num(2)},
         "asset_remove_tags() - wrong number of arguments", false},
        {"asset_remove_tags", {Num(1), Str("enemy")}, "asset_remove_tags() - asset type argument is required", false},
        {"asset_has_tags", {Str("spr_b")}, "asset_has_tag() - wrong number of arguments", false},
        {"asset_has_tags", {Num(1), Str("enemy")}, "asset_has_tag() - asset type argument is required", false},
        {"asset_has_any_tag", {}, "asset_has_any_tag() - wrong number of arguments", false},
        {"asset_has_any_tag", {Num(1), Str("enemy")}, "asset_has_any_tag() - asset type argument is required",
         false},
        {"asset_clear_tags", {}, "asset_clear_tags() - wrong number of arguments", false},
        {"asset_clear_tags", {Num(1)}, "asset_clear_tags() - asset type argument is required", false},
        {"asset_get_tags", {Num(1), Num(1), Num(1)}, "asset_get_tags() - wrong number of arguments", true},
        {"asset_get_tags", {Num(1)}, "asset_get_tags() - asset type argument is required", true},
        {"tag_get_asset_ids", {Str("enemy")}, "tag_get_asset_ids() - wrong number of arguments", true},
        {"tag_get_assets", {Str("enemy"), Num(1)}, "tag_get_assets() - wrong number of arguments", true},
        // A first argument of another kind than string or real needs the type too.
        {"asset_add_tags", {testvalues::I64(1), Str("t")}, "asset_add_tags() - asset type argument is required",
         false},
        {"asset_get_tags", {testvalues::I32(1)}, "asset_get_tags() - asset type argument is required", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CallArgs takes a vector, which the table rows need; Call is used with a braced list.
        const RValue r = CallArgs(c.name, c.args);
        EXPECT_EQ(RaisedError(), c.error);
        if (c.arrayDefault) {
            EXPECT_EQ(TextsOf(r), List{});
        } else {
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, 0.0);
        }
    }
    // Nothing was added by a refused call.
    EXPECT_EQ(TagManager::FindTag("t"), nullptr);
    // One refused call asked to remove "enemy" from spr_b, which must still carry it.
    EXPECT_EQ(Tags({Str("spr_b")}), (List{"enemy", "flying"}));
}

TEST_F(TagBuiltinsTest, ATagsArgumentThatIsNeitherTextNorArrayWritesItsLineAndGivesTheDefault) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* line;
        bool arrayDefault;
    };
    // Every row has a valid argument count and a usable asset or kind, so the tags argument is the
    // one thing left to complain about. The line for asset_has_any_tag names asset_has_tag.
    const std::vector<Case> cases = {
        {"asset_add_tags", {Num(0), Num(5), Num(ASSET_SPRITE)},
         "asset_add_tags: parameter 2 should be string or array of strings\n", false},
        {"asset_remove_tags", {Str("spr_b"), Num(5)},
         "asset_remove_tags: parameter 2 should be string or array of strings\n", false},
        {"asset_has_any_tag", {Str("spr_b"), testvalues::Undef()},
         "asset_has_tag: parameter 2 should be string or array of strings\n", false},
        {"tag_get_asset_ids", {Num(5), Num(-1)}, "tag_get_asset_ids: parameter 1 should be string or array of strings\n",
         true},
        {"tag_get_assets", {Num(5)}, "tag_get_assets: parameter 1 should be string or array of strings\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RValue r = CallArgs(c.name, c.args);
        // A bad tags argument is a console matter: unlike a wrong count or a missing kind, it
        // raises no error.
        EXPECT_EQ(RaisedError(), "");
        // Reading the console also empties it, so a line from one row cannot satisfy the next.
        EXPECT_EQ(Console(), c.line);
        if (c.arrayDefault) {
            EXPECT_EQ(TextsOf(r), List{});
        } else {
            EXPECT_EQ(r.Kind(), VALUE_NUMBER);
            EXPECT_EQ(r.real, 0.0);
        }
    }
    // The refused removal named spr_b, whose tags must be as the file gave them.
    EXPECT_EQ(Tags({Str("spr_b")}), (List{"enemy", "flying"}));
}

}  // namespace

}  // namespace TagBuiltins_test
