#include "tokens/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/quote_nodes.h"
#include "token_dump.h"

namespace velk::tokens {
namespace {

using testing::dump;

// One expected leaf token: kind, text, spacing (punct only), span.
struct Leaf {
  TokenKind kind;
  std::string text;
  Spacing spacing;
  SpanId span;
};

Leaf id(std::string t, SpanId s = kCallSite) {
  return {TokenKind::Ident, std::move(t), Spacing::Alone, s};
}
Leaf pj(char c) { return {TokenKind::Punct, std::string(1, c), Spacing::Joint, kCallSite}; }
Leaf pa(char c) { return {TokenKind::Punct, std::string(1, c), Spacing::Alone, kCallSite}; }

void expect_leaves(const TokenStream& s, const std::vector<Leaf>& want) {
  ASSERT_EQ(s.size(), want.size()) << dump(s);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Token& t = s.tokens[i];
    SCOPED_TRACE("token " + std::to_string(i) + " of " + dump(s));
    EXPECT_EQ(t.kind, want[i].kind);
    EXPECT_EQ(std::string(t.text), want[i].text);
    EXPECT_EQ(t.span, want[i].span);
    if (t.kind == TokenKind::Punct) {
      EXPECT_EQ(t.spacing, want[i].spacing);
    }
    if (t.kind == TokenKind::Ident) {
      EXPECT_FALSE(t.raw);
    }
  }
}

TEST(Quote, FixedTextTokens) {
  struct Case {
    const char* name;
    TokenStream got;
    std::vector<Leaf> want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, std::vector<Leaf> want) {
    cases.push_back({name, {}, std::move(want)});
  };
  add("trait path",
      {id("velk"), pj(':'), pa(':'), id("Velkable"), pa('<'), pj('\''), id("a"), pa('>')});
  quote<"velk::Velkable<'a>">(cases.back().got);
  add("ref receiver", {pa('&'), pj('\''), id("a"), id("mut"), id("self")});
  quote<"&'a mut self">(cases.back().got);
  add("leading colons", {pj(':'), pa(':'), id("core"), pj(':'), pa(':'), id("mem"), pj(':'),
                         pa(':'), id("transmute")});
  quote<"::core::mem::transmute">(cases.back().got);
  add("shift close", {pa('<'), pa('<'), id("T"), pj('>'), pa('>')});
  quote<"< <T>>">(cases.back().got);
  add("spaced close", {pa('>'), pa('>')});
  quote<"> >">(cases.back().got);
  add("arrows and eq", {pj('-'), pa('>'), pj('='), pa('>'), pj('='), pa('='), pa('='), pa('*'),
                        pa('!'), pa(';'), pa('+'), pa('.'), pa(',')});
  quote<"-> => == = * ! ; + . ,">(cases.back().got);
  add("underscore and keywords", {id("let"), id("_"), pa(':'), pa('&'), id("Self"), pa(';')});
  quote<"let _: &Self;">(cases.back().got);
  add("turbofish", {id("size_of"), pj(':'), pa(':'), pa('<'), id("Self"), pa('>')});
  quote<"size_of::<Self>">(cases.back().got);
  add("static lifetime", {id("F"), pa(':'), pj('\''), id("static"), pa('+')});
  quote<"F: 'static +">(cases.back().got);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_leaves(c.got, c.want);
  }
}

TEST(Quote, GroupsNestAndCarryTheCallSite) {
  TokenStream s;
  quote<"#[inline] fn f() { g([x], {}) }">(s);
  EXPECT_EQ(dump(s), "# [ inline ] fn f ( ) { g ( [ x ] , { } ) }");
  // `#` alone, then a bracket group holding exactly `inline`.
  ASSERT_GE(s.size(), 3u);
  EXPECT_TRUE(s.tokens[0].is_punct('#'));
  EXPECT_EQ(s.tokens[0].spacing, Spacing::Alone);
  EXPECT_TRUE(s.tokens[1].is_group(Delimiter::Bracket));
  EXPECT_EQ(s.tokens[1].len, 1u);
  EXPECT_TRUE(s.tokens[2].is_ident("inline"));
  // Every group's length covers exactly its contents.
  const Token& body = s.tokens[6];
  ASSERT_TRUE(body.is_group(Delimiter::Brace));
  EXPECT_EQ(body.len, s.size() - 7);
  for (const Token& t : s.tokens) EXPECT_EQ(t.span, kCallSite);
}

// Groups that hold a placeholder, at any depth, are opened and closed as
// the quote runs; groups beside them, inside them before and after the
// placeholder, and around nothing are copied whole. Every group must end up
// with the length of its contents, which the dump's closing delimiters show.
TEST(Quote, GroupsAroundPlaceholdersKeepTheirLengths) {
  Token x = make_ident("X", 7);
  TokenStream two;
  two.ident("P", 8);
  two.ident("Q", 9);
  struct Case {
    TokenStream got;
    const char* want;
  };
  Case cases[6];
  quote<"a ( [b] { c ( $X ) [d] } (e) ) f">(cases[0].got, arg<"X">(x));
  cases[0].want = "a ( [ b ] { c ( X@7 ) [ d ] } ( e ) ) f";
  quote<"{ $X ( [y] $T ) [z] } ()">(cases[1].got, arg<"X">(x), arg<"T">(two));
  cases[1].want = "{ X@7 ( [ y ] P@8 Q@9 ) [ z ] } ( )";
  quote<"(((($X))))">(cases[2].got, arg<"X">(x));
  cases[2].want = "( ( ( ( X@7 ) ) ) )";
  quote<"[$T] [$X] [ ]">(cases[3].got, arg<"X">(x), arg<"T">(two));
  cases[3].want = "[ P@8 Q@9 ] [ X@7 ] [ ]";
  quote<"( { } $X { } ) $X">(cases[4].got, arg<"X">(x));
  cases[4].want = "( { } X@7 { } ) X@7";
  quote<"f ( a , ( ) ) { ( [ ] ) }">(cases[5].got);
  cases[5].want = "f ( a , ( ) ) { ( [ ] ) }";
  for (const Case& c : cases) EXPECT_EQ(dump(c.got), c.want);
}

TEST(Quote, RawWordInFixedText) {
  TokenStream s;
  quote<"r#type r">(s);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s.tokens[0].raw);
  EXPECT_EQ(s.tokens[0].text, "type");
  EXPECT_FALSE(s.tokens[1].raw);
  // Only the plain word may be written back as source text unchecked: the
  // raw one would come back as the keyword.
  EXPECT_FALSE(s.tokens[0].ascii_word);
  EXPECT_TRUE(s.tokens[1].ascii_word);
  // An identifier made from other text is not taken on trust.
  EXPECT_FALSE(make_ident("plain").ascii_word);
}

TEST(Quote, LeafInterpolationKeepsSpanRawFlagAndOrigin) {
  Token name = make_ident("Holder", 7);
  name.origin = 3;
  Token raw = make_ident("match", 9, /*raw=*/true);
  TokenStream s;
  quote<"impl $NAME<$RAW> {}">(s, arg<"NAME">(name), arg<"RAW">(raw));
  EXPECT_EQ(dump(s), "impl Holder@7 < r#match@9 > { }");
  EXPECT_EQ(s.tokens[1].origin, 3u);
  EXPECT_EQ(s.tokens[0].origin, kNoOrigin);
  // A placeholder used twice interpolates twice.
  TokenStream t;
  quote<"$N $N">(t, arg<"N">(name));
  EXPECT_EQ(dump(t), "Holder@7 Holder@7");
}

// A group token given as a leaf, alone or in a list, is written as an empty
// group that is no copy of its input: its recorded contents are not behind
// it, and the template's own tokens after it stay outside it.
TEST(Quote, GroupLeafIsAnEmptyNewGroup) {
  Token group;
  group.kind = TokenKind::Group;
  group.delimiter = Delimiter::Bracket;
  group.span = 5;
  group.len = 3;
  group.origin = 2;
  const Token list[] = {group, make_ident("T", 4)};
  TokenStream leaf, listed;
  quote<"a $G b">(leaf, arg<"G">(group));
  quote<"a $G b">(listed, arg<"G">(separated(list)));
  for (const TokenStream* s : {&leaf, &listed}) {
    ASSERT_GE(s->size(), 3u) << dump(*s);
    const Token& g = s->tokens[1];
    EXPECT_TRUE(g.is_group(Delimiter::Bracket)) << dump(*s);
    EXPECT_EQ(g.span, 5u);
    EXPECT_EQ(g.len, 0u);
    EXPECT_EQ(g.origin, kNoOrigin);
    EXPECT_TRUE(s->tokens.back().is_ident("b"));
  }
  EXPECT_EQ(leaf.size(), 3u);
  EXPECT_EQ(listed.size(), 5u);
}

TEST(Quote, ListForms) {
  std::vector<Token> none;
  std::vector<Token> one{make_ident("T", 4)};
  std::vector<Token> two{make_ident("T", 4), make_ident("U", 6)};
  struct Case {
    const std::vector<Token>* list;
    const char* sep;
    const char* term;
  };
  const Case cases[] = {
      {&none, "< 'a , > Name < >", "where Self"},
      {&one, "< 'a , T@4 > Name < T@4 >", "where T@4 , Self"},
      {&two, "< 'a , T@4 , U@6 > Name < T@4 , U@6 >", "where T@4 , U@6 , Self"},
  };
  for (const Case& c : cases) {
    TokenStream a;
    quote<"<'a, $PARAMS> Name<$NAMES>">(a, arg<"PARAMS">(separated(*c.list)),
                                        arg<"NAMES">(separated(*c.list)));
    EXPECT_EQ(dump(a), c.sep);
    TokenStream b;
    quote<"where $BOUNDS Self">(b, arg<"BOUNDS">(terminated(*c.list)));
    EXPECT_EQ(dump(b), c.term);
    // Separators are new tokens: alone, call site.
    for (const Token& t : a.tokens) {
      if (t.is_punct(',')) {
        EXPECT_EQ(t.spacing, Spacing::Alone);
      }
    }
  }
}

TEST(Quote, StreamsAndStreamListsAppendUnchanged) {
  TokenStream piece;
  piece.punct('=', Spacing::Joint, 5);
  piece.punct('>', Spacing::Alone, 5);
  std::size_t g = piece.open_group(Delimiter::Brace, 6);
  piece.ident("x", 8);
  piece.close_group(g);
  piece.tokens[0].origin = 11;
  TokenStream s;
  quote<"match v { A $ARM B $CUR }">(s, arg<"ARM">(piece), arg<"CUR">(piece.cursor()));
  EXPECT_EQ(dump(s), "match v { A =@5>@5 {@6 x@8 } B =@5>@5 {@6 x@8 } }");
  EXPECT_EQ(s.tokens[4].origin, 11u);
  EXPECT_EQ(s.tokens[2].len, s.size() - 3);

  std::vector<TokenStream> arms(2);
  arms[0].ident("p", 1);
  quote<"q ()">(arms[1]);
  TokenStream l;
  quote<"($ARMS) [$TERM]">(l, arg<"ARMS">(separated(arms)), arg<"TERM">(terminated(arms)));
  EXPECT_EQ(dump(l), "( p@1 , q ( ) ) [ p@1 , q ( ) , ]");
  std::vector<TokenStream> empty;
  TokenStream e;
  quote<"($ARMS)">(e, arg<"ARMS">(terminated(empty)));
  EXPECT_EQ(dump(e), "( )");
}

TEST(Quote, NodesArePrintedWithRecordedSpans) {
  // `a::b` as a path node, and a second node `c`, built by hand.
  syntax::Tree tree;
  syntax::TreeBuilder b(tree);
  b.start(syntax::NodeKind::Path);
  b.token(make_ident("a", 2));
  Token colon;
  colon.kind = TokenKind::Punct;
  colon.text = ":";
  colon.span = 3;
  b.token(colon, Spacing::Joint);
  b.token(colon, Spacing::Alone);
  b.token(make_ident("b", 4, true));
  syntax::NodeId path = b.finish();
  b.start(syntax::NodeKind::Path);
  b.token(make_ident("c", 5));
  syntax::NodeId other = b.finish();

  TokenStream s;
  quote<"use $P;">(s, arg<"P">(syntax_node(tree, path)));
  EXPECT_EQ(dump(s), "use a@2 :@3:@3 r#b@4 ;");
  EXPECT_EQ(s.tokens[2].spacing, Spacing::Joint);

  std::vector<syntax::NodeId> nodes{path, other};
  TokenStream l;
  quote<"where $PREDS {}">(l, arg<"PREDS">(terminated(tree, nodes)));
  EXPECT_EQ(dump(l), "where a@2 :@3:@3 r#b@4 , c@5 , { }");
  TokenStream m;
  quote<"<$PREDS>">(m, arg<"PREDS">(separated(tree, nodes)));
  EXPECT_EQ(dump(m), "< a@2 :@3:@3 r#b@4 , c@5 >");
  // An empty list adds nothing in either form.
  TokenStream e;
  quote<"<$A $B>">(e, arg<"A">(separated(tree, {})), arg<"B">(terminated(tree, {})));
  EXPECT_EQ(dump(e), "< >");
}

TEST(Quote, AppendsToWhatIsAlreadyThere) {
  TokenStream s;
  s.ident("before", 1);
  std::size_t g = s.open_group(Delimiter::Parenthesis, 2);
  quote<"{ x } y">(s);
  s.close_group(g);
  EXPECT_EQ(dump(s), "before@1 (@2 { x } y )");
  EXPECT_EQ(s.tokens[1].len, 3u);
}

// A made punct's text is that very character, in static storage (the token
// must not point into the caller's temporaries); no other character has one.
TEST(Quote, MadePunctTextIsTheCharacter) {
  const std::string all = "!#$%&'*+,-./:;<=>?@^|~";
  TokenStream s;
  for (char c : all) s.punct(c, Spacing::Alone, kCallSite);
  ASSERT_EQ(s.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(s.tokens[i].text, std::string(1, all[i]));
    EXPECT_TRUE(s.tokens[i].is_punct(all[i]));
  }
  for (char c : {'a', '(', '"', '\0', '\x80'}) {
    TokenStream t;
    t.punct(c, Spacing::Alone, kCallSite);
    EXPECT_TRUE(t.tokens[0].text.empty()) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace velk::tokens
