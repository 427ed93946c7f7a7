// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's guide as the build makes it from docs/guide, the copy that
// Help > Contents opens in a QTextBrowser and that is installed: it is there,
// every page reachable from index.html is HTML of the simple kind the viewer
// renders with nothing left to fill in, and every link and picture leads to a
// file of the guide (and to an anchor that exists) rather than outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZRK_GUIDE_DIR
#error "ZRK_GUIDE_DIR must name the guide the build makes"
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kGuideDir = fs::path(ZRK_GUIDE_DIR);

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::size_t Matches(const std::string& text, const std::regex& pattern) {
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// A link or picture of a page: the attribute's value as written.
struct Reference {
    std::string attribute;  // "href" or "src"
    std::string value;
};

// A chapter written as Markdown, which the viewer shows as it shows a page.
bool IsChapter(const std::string& name) { return name.ends_with(".md"); }

// The links and pictures of a page, or of a chapter: "[text](target)" and
// "![text](picture)".
std::vector<Reference> References(const std::string& name, const std::string& text) {
    std::vector<Reference> found;
    if (IsChapter(name)) {
        static const std::regex link(R"re((!?)\[[^\]]*\]\(([^)\s]*)\))re");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
            found.push_back({(*it)[1].length() ? "src" : "href", (*it)[2].str()});
        return found;
    }
    static const std::regex pattern(R"re(\b(href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.push_back({Lower((*it)[1].str()), (*it)[2].str()});
    return found;
}

// The anchors a page offers for "page.html#name" links.
std::set<std::string> AnchorNames(const std::string& html) {
    static const std::regex pattern(R"re(<a\s[^>]*\bname\s*=\s*"([^"]*)")re", std::regex::icase);
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), pattern); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

// The pages and chapters reachable from index.html through links to other
// .html and .md files of the guide, by file name, with their text.
std::map<std::string, std::string> ReachablePages() {
    std::map<std::string, std::string> pages;
    std::deque<std::string> queue{"index.html"};
    while (!queue.empty()) {
        const std::string name = queue.front();
        queue.pop_front();
        if (pages.count(name) || !fs::is_regular_file(kGuideDir / name)) continue;
        pages[name] = ReadFile(kGuideDir / name);
        for (const Reference& r : References(name, pages[name])) {
            const std::string file = r.value.substr(0, r.value.find('#'));
            if (r.attribute == "href" && (file.ends_with(".html") || IsChapter(file))) queue.push_back(file);
        }
    }
    return pages;
}

TEST(GuideTest, IndexIsInTheBuiltGuide) {
    const fs::path index = kGuideDir / "index.html";
    ASSERT_TRUE(fs::is_regular_file(index)) << index;
    const std::string html = Lower(ReadFile(index));
    EXPECT_NE(html.find("<title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>"), std::string::npos);
}

TEST(GuideTest, EveryPageIsSimpleHtmlTheViewerRenders) {
    const auto pages = ReachablePages();
    ASSERT_FALSE(pages.empty());
    for (const auto& [name, text] : pages) {
        if (IsChapter(name)) continue;
        SCOPED_TRACE(name);
        const std::string html = Lower(text);
        for (const char* tag : {"<html>", "</html>", "<head>", "<body>", "</body>", "<title>", "<h1>"})
            EXPECT_NE(html.find(tag), std::string::npos) << "missing " << tag;
        // The viewer runs no scripts and loads nothing from elsewhere.
        EXPECT_EQ(html.find("<script"), std::string::npos);
        EXPECT_EQ(html.find("<iframe"), std::string::npos);
        EXPECT_EQ(html.find("@import"), std::string::npos);
        // Every value the build fills in was filled in.
        static const std::regex placeholder("@[a-z_]+@");
        EXPECT_EQ(Matches(html, placeholder), 0u);
        // An element left open swallows the rest of the page in the viewer.
        for (const char* element : {"a", "table", "tr", "ul", "ol", "pre", "h1", "h2", "h3", "style", "head", "body"}) {
            const std::string e(element);
            const std::regex opening("<" + e + "[\\s>]");
            const std::regex closing("</" + e + "\\s*>");
            EXPECT_EQ(Matches(html, opening), Matches(html, closing)) << "<" << e << "> opened and closed unevenly";
        }
    }
}

TEST(GuideTest, EveryLinkAndPictureLeadsToAFileOfTheGuide) {
    const auto pages = ReachablePages();
    std::size_t checked = 0;
    for (const auto& [name, text] : pages) {
        for (const Reference& r : References(name, text)) {
            SCOPED_TRACE(name + ": " + r.attribute + "=\"" + r.value + "\"");
            ASSERT_FALSE(r.value.empty());
            const std::size_t hash = r.value.find('#');
            const std::string file = r.value.substr(0, hash);
            const std::string anchor = hash == std::string::npos ? "" : r.value.substr(hash + 1);
            // Nothing outside the guide: no scheme, no absolute path, no way up.
            EXPECT_EQ(file.find(':'), std::string::npos);
            EXPECT_FALSE(file.starts_with("/"));
            EXPECT_EQ(file.find(".."), std::string::npos);

            const fs::path target = kGuideDir / (file.empty() ? name : file);
            ASSERT_TRUE(fs::is_regular_file(target)) << target;
            if (r.attribute == "src") {
                // The pictures are PNG files, which the viewer shows without plugins.
                const std::string head = ReadFile(target).substr(0, 8);
                EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8)) << target;
            }
            if (!anchor.empty()) {
                const auto targetPage = pages.find(file.empty() ? name : file);
                ASSERT_NE(targetPage, pages.end());
                EXPECT_TRUE(AnchorNames(targetPage->second).count(anchor)) << "no anchor " << anchor;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

// A picture's width and height in its page are those of the PNG file, so
// that a screenshot retaken (scripts/guide-shots) at another size is not
// shown squeezed.
TEST(GuideTest, PicturesAreShownAtTheirOwnSize) {
    static const std::regex picture(R"re(<img\s[^>]*src="([^"]+)"[^>]*width="(\d+)"\s+height="(\d+)")re");
    std::size_t seen = 0;
    for (const auto& [name, text] : ReachablePages()) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), picture); it != std::sregex_iterator(); ++it) {
            SCOPED_TRACE(name + ": " + (*it)[1].str());
            const std::string png = ReadFile(kGuideDir / (*it)[1].str());
            ASSERT_GE(png.size(), 24u);
            const auto be32 = [&png](std::size_t at) {
                unsigned v = 0;
                for (std::size_t i = at; i < at + 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[i]);
                return v;
            };
            EXPECT_EQ(std::to_string(be32(16)), (*it)[2].str());
            EXPECT_EQ(std::to_string(be32(20)), (*it)[3].str());
            ++seen;
        }
    }
    EXPECT_GE(seen, 3u);
}

// Every chapter the build puts beside the pages is reached from the
// contents, and every section of index.html with an anchor is listed there.
TEST(GuideTest, TheContentsListEverySectionAndChapter) {
    const auto pages = ReachablePages();
    for (const auto& entry : fs::directory_iterator(kGuideDir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".html") || IsChapter(name)) {
            EXPECT_TRUE(pages.count(name)) << name << " is reached from no page";
        }
    }
    for (const char* chapter : {"web-page.md", "network-control.md", "desktop-bus.md"})
        EXPECT_TRUE(pages.count(chapter)) << chapter;

    const std::string index = ReadFile(kGuideDir / "index.html");
    const std::size_t from = index.find("<h2>Contents</h2>");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = index.find("</ol>", from);
    ASSERT_NE(to, std::string::npos);
    const std::string contents = index.substr(from, to - from);
    static const std::regex section(R"re(<h[23]><a name="([^"]+)"></a>([^<]*)</h[23]>)re");
    std::size_t sections = 0;
    for (auto it = std::sregex_iterator(index.begin(), index.end(), section); it != std::sregex_iterator(); ++it) {
        EXPECT_NE(contents.find("href=\"#" + (*it)[1].str() + "\""), std::string::npos)
            << "the contents do not list \"" << (*it)[2].str() << "\"";
        ++sections;
    }
    EXPECT_GT(sections, 20u);
    for (const char* anchor : {"#presets", "#follow"}) EXPECT_NE(contents.find(anchor), std::string::npos) << anchor;
}

}  // namespace
