// The atlas text reader: pages (an image name followed by its fields) and
// their regions (a name followed by indented "key: value" fields), pages
// separated by blank lines. Both field forms of the format are read: "xy",
// "size", "orig", "offset" and the newer "bounds" and "offsets".
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "skeleton/SkeletonKit.h"

namespace {

// One message per thread, so it has to be read on the thread where the call failed. A successful
// load does not clear it, so it says something only after a failure.
thread_local std::string t_lastError;

// Returns a view into the same characters without copying. Stripping the carriage return lets
// files with Windows line ends read the same.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Splits "a, b, c" into up to 4 trimmed parts; the count.
int SplitValues(std::string_view value, std::string_view out[4]) {
    // An empty value still counts as one empty part, which ToInt then refuses. Anything after the
    // fourth part is ignored.
    int n = 0;
    while (n < 4) {
        const size_t comma = value.find(',');
        out[n++] = Trim(value.substr(0, comma));
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return n;
}

// A whole decimal integer in a bounded range; false for anything else.
bool ToInt(std::string_view s, int* out) {
    // Eleven characters are enough for a sign and ten digits. The text is copied because strtol
    // needs a terminating NUL, which a view does not have.
    if (s.empty() || s.size() > 11) return false;
    std::string copy(s);
    char* end = nullptr;
    const long v = std::strtol(copy.c_str(), &end, 10);
    // The limit of 1000000000 either way also keeps the sum of two values within a 32-bit int, and
    // FinishRegion adds a position and a size.
    if (end == copy.c_str() || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    *out = int(v);
    return true;
}

bool ToInts(std::string_view value, int* out, int count) {
    std::string_view parts[4];
    // Needs at least count parts, and count may be at most 4. Extra parts are accepted. On failure
    // some of out may already be written.
    if (SplitValues(value, parts) < count) return false;
    for (int i = 0; i < count; ++i)
        if (!ToInt(parts[i], &out[i])) return false;
    return true;
}

// The views point into the atlas text, which has to stay in place while a line is used. The key
// and value are set only for a field; otherwise they may still hold those of an earlier line.
struct Line {
    std::string_view text;  // trimmed
    bool field = false;     // "key: value"
    std::string_view key, value;
};

class Lines {
public:
    Lines(const char* text, int length) : m_rest(text, size_t(length)) {}
    bool Next(Line* line) {
        // A last line without a newline is still returned once. Text that ends in a newline gives
        // one more, empty line, which the parser takes as a separator.
        if (m_done) return false;
        const size_t nl = m_rest.find('\n');
        std::string_view raw = m_rest.substr(0, nl);
        if (nl == std::string_view::npos) {
            m_done = true;
            m_rest = {};
        } else {
            m_rest.remove_prefix(nl + 1);
        }
        ++m_number;
        line->text = Trim(raw);
        // The first colon decides, so a value may contain further colons, while a page or region
        // name with a colon is read as a field.
        const size_t colon = line->text.find(':');
        line->field = colon != std::string_view::npos;
        if (line->field) {
            line->key = Trim(line->text.substr(0, colon));
            line->value = Trim(line->text.substr(colon + 1));
        }
        return true;
    }
    int Number() const { return m_number; }

private:
    std::string_view m_rest;
    bool m_done = false;
    int m_number = 0;
};

// Returns false so that a parser can record the message and give up in one statement.
bool Fail(int line, const char* what) {
    t_lastError = "Invalid atlas line " + std::to_string(line) + ": " + what;
    return false;
}

bool PageField(spAtlasPage* page, const Line& l, int number) {
    // The size may be absent, in which case the page keeps the one it was created with until its
    // texture is made.
    if (l.key == "size") {
        int v[2];
        if (!ToInts(l.value, v, 2) || v[0] < 0 || v[1] < 0) return Fail(number, "bad page size");
        page->width = v[0];
        page->height = v[1];
    } else if (l.key == "pma") {
        page->pma = l.value == "true";
    }
    // "format", "filter" and "repeat" only concern the renderer's texture settings.
    return true;
}

bool RegionField(spAtlasRegion* r, const Line& l, int number, bool* hasOriginal) {
    // The older keys fill two of these and the combined ones four: "bounds" is "xy" plus "size",
    // and "offsets" is "offset" plus "orig". If both forms appear, the later line wins.
    int v[4];
    if (l.key == "xy") {
        if (!ToInts(l.value, v, 2)) return Fail(number, "bad xy");
        r->x = v[0], r->y = v[1];
    } else if (l.key == "size") {
        if (!ToInts(l.value, v, 2) || v[0] < 0 || v[1] < 0) return Fail(number, "bad size");
        r->width = v[0], r->height = v[1];
    } else if (l.key == "bounds") {
        if (!ToInts(l.value, v, 4) || v[2] < 0 || v[3] < 0) return Fail(number, "bad bounds");
        r->x = v[0], r->y = v[1], r->width = v[2], r->height = v[3];
    } else if (l.key == "offset") {
        if (!ToInts(l.value, v, 2)) return Fail(number, "bad offset");
        r->offsetX = v[0], r->offsetY = v[1];
    } else if (l.key == "orig") {
        if (!ToInts(l.value, v, 2) || v[0] < 0 || v[1] < 0) return Fail(number, "bad orig");
        r->originalWidth = v[0], r->originalHeight = v[1];
        *hasOriginal = true;
    } else if (l.key == "offsets") {
        if (!ToInts(l.value, v, 4) || v[2] < 0 || v[3] < 0) return Fail(number, "bad offsets");
        r->offsetX = v[0], r->offsetY = v[1], r->originalWidth = v[2], r->originalHeight = v[3];
        *hasOriginal = true;
    } else if (l.key == "rotate") {
        if (l.value == "true") {
            r->degrees = 90;
        } else if (l.value == "false") {
            r->degrees = 0;
        } else if (!ToInt(l.value, &r->degrees)) {
            return Fail(number, "bad rotate");
        }
    } else if (l.key == "index") {
        if (!ToInt(l.value, &r->index)) return Fail(number, "bad index");
    } else if (l.key == "split" || l.key == "pad") {
        if (!ToInts(l.value, v, 4)) return Fail(number, "bad split or pad");
        (l.key == "split" ? r->splits : r->pads).assign(v, v + 4);
    }
    // Other keys (names of custom values) are read past.
    return true;
}

// Runs twice for a region: after parsing, and again once the textures exist. The second call
// passes true so that the original size settled by the first one is kept.
void FinishRegion(spAtlasRegion* r, bool hasOriginal) {
    if (!hasOriginal) {
        r->originalWidth = r->width;
        r->originalHeight = r->height;
    }
    const spAtlasPage* p = r->page;
    // An unknown page size counts as 1 to avoid dividing by zero; the coordinates become
    // meaningful on the second call.
    const float pw = p->width > 0 ? float(p->width) : 1.0f, ph = p->height > 0 ? float(p->height) : 1.0f;
    r->u = float(r->x) / pw;
    r->v = float(r->y) / ph;
    // A region turned by 90 degrees lies on the page with width and height swapped.
    const bool turned = r->degrees == 90;
    // Example: x 64, width 32 and height 16 on a page 128 wide. Unturned, u2 is 96 / 128 = 0.75;
    // turned by 90 degrees it is 80 / 128 = 0.625.
    r->u2 = float(r->x + (turned ? r->height : r->width)) / pw;
    r->v2 = float(r->y + (turned ? r->width : r->height)) / ph;
}

std::string JoinPath(const char* dir, std::string_view name) {
    // A null or empty directory leaves the name unchanged. "data" and "a.png" give "data/a.png",
    // and a separator already there is not doubled.
    std::string path = dir != nullptr ? dir : "";
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path.append(name);
    return path;
}

}  // namespace

// The pointer goes into this thread's string, so copy the text if it must outlast the next error.
const char* spKit_lastError() { return t_lastError.c_str(); }

void spKit_setLastError(const std::string& text) { t_lastError = text; }

spAtlasPage* spAtlasPage_create(spAtlas* atlas, const char* name) {
    // The page is not linked into the atlas here; spAtlas_create appends it to the list.
    auto* page = new spAtlasPage;
    page->atlas = atlas;
    page->name = name != nullptr ? name : "";
    return page;
}

spAtlasRegion* spAtlasRegion_create() { return new spAtlasRegion; }

spAtlas* spAtlas_create(const char* text, int length, const char* dir, void* rendererObject) {
    if (text == nullptr || length < 0) {
        t_lastError = "No atlas text";
        return nullptr;
    }
    // The text ends at a NUL only when nothing but NULs follows; one inside it is an error.
    if (const void* nul = std::memchr(text, 0, size_t(length))) {
        const int at = int(static_cast<const char*>(nul) - text);
        for (int i = at; i < length; ++i)
            if (text[i] != '\0') {
                t_lastError = "Invalid atlas: a NUL byte inside the text";
                return nullptr;
            }
        // Trailing NULs are cut off, so a length that includes the string's terminator works.
        length = at;
    }
    auto* atlas = new spAtlas;
    atlas->rendererObject = rendererObject;
    spAtlasPage* lastPage = nullptr;
    spAtlasRegion* lastRegion = nullptr;
    // Runs parallel to the page list, in the same order, because textures are made only after the
    // whole text has been accepted.
    std::vector<std::string> paths;
    Lines lines(text, length);
    Line l;
    bool haveLine = lines.Next(&l);
    spAtlasPage* page = nullptr;
    bool ok = true;
    // The inner loops stop with l holding the first line they did not use, so each round starts
    // from a line already read.
    while (ok && haveLine) {
        if (l.text.empty()) {
            // A blank line ends the page, so the next text must be the image name of a new one.
            page = nullptr;
            haveLine = lines.Next(&l);
            continue;
        }
        if (page == nullptr) {
            if (l.field) {
                ok = Fail(lines.Number(), "a page must start with its image name");
                break;
            }
            page = spAtlasPage_create(atlas, std::string(l.text).c_str());
            (lastPage != nullptr ? lastPage->next : atlas->pages) = page;
            lastPage = page;
            paths.push_back(JoinPath(dir, l.text));
            while ((haveLine = lines.Next(&l)) && l.field && ok) ok = PageField(page, l, lines.Number());
            continue;
        }
        if (l.field) {
            // The region loop below takes the fields that directly follow a name, so a field met
            // here belongs to nothing.
            ok = Fail(lines.Number(), "a field outside a region");
            break;
        }
        auto* region = spAtlasRegion_create();
        region->name = std::string(l.text);
        region->page = page;
        (lastRegion != nullptr ? lastRegion->next : atlas->regions) = region;
        lastRegion = region;
        bool hasOriginal = false;
        while ((haveLine = lines.Next(&l)) && l.field && ok)
            ok = RegionField(region, l, lines.Number(), &hasOriginal);
        // Skipped after a failed field, so the first error message is kept.
        if (ok && region->degrees != 0 && region->degrees != 90 && region->degrees != 180 &&
            region->degrees != 270)
            ok = Fail(lines.Number(), "rotation must be a multiple of 90 degrees");
        FinishRegion(region, hasOriginal);
    }
    // Reached by text that is empty or holds only blank lines.
    if (ok && atlas->pages == nullptr) ok = Fail(lines.Number(), "no page");
    if (!ok) {
        // Nothing was handed to the renderer yet: free the records directly.
        atlas->rendererObject = nullptr;
        // spAtlas_dispose is not used here because it would ask for the disposal of textures that
        // were not created.
        for (spAtlasPage* p = atlas->pages; p != nullptr;) {
            spAtlasPage* next = p->next;
            delete p;
            p = next;
        }
        atlas->pages = nullptr;
        for (spAtlasRegion* r = atlas->regions; r != nullptr;) {
            spAtlasRegion* next = r->next;
            delete r;
            r = next;
        }
        delete atlas;
        return nullptr;
    }
    size_t i = 0;
    // From here on the load can no longer fail in the parser, and i keeps the paths in step with
    // the pages.
    for (spAtlasPage* p = atlas->pages; p != nullptr; p = p->next, ++i) {
        _spAtlasPage_createTexture(p, paths[i].c_str());
    }
    // A page's size may have been taken from its image: the regions' coordinates follow it.
    for (spAtlasRegion* r = atlas->regions; r != nullptr; r = r->next) FinishRegion(r, true);
    return atlas;
}

void spAtlas_dispose(spAtlas* atlas) {
    if (atlas == nullptr) return;
    for (spAtlasPage* p = atlas->pages; p != nullptr;) {
        spAtlasPage* next = p->next;
        // The renderer gets the page while the record still exists, and the next pointer was read
        // before the record is deleted.
        _spAtlasPage_disposeTexture(p);
        delete p;
        p = next;
    }
    for (spAtlasRegion* r = atlas->regions; r != nullptr;) {
        spAtlasRegion* next = r->next;
        delete r;
        r = next;
    }
    delete atlas;
}

spAtlasRegion* spAtlas_findRegion(const spAtlas* atlas, const char* name) {
    if (atlas == nullptr || name == nullptr) return nullptr;
    // Exact match in file order, so with several regions of one name the first is returned,
    // whatever their index values are.
    for (spAtlasRegion* r = atlas->regions; r != nullptr; r = r->next)
        if (r->name == name) return r;
    return nullptr;
}
