// Text conversion, wide -> UTF-8 and UTF-8 -> wide, on ASCII, mixed Latin,
// CJK and emoji text, each as a cell-sized text (16 characters) and a long one
// (4,096 characters).
//
// Sides:
//   library  tavodb::CopyToWide and tavodb::CopyToUTF8, the functions every
//            cell and every statement text goes through (this program links
//            the library's object files to reach them);
//   glibc    mbsrtowcs / wcsrtombs under the C.UTF-8 locale, twice: once to
//            measure, once to write into a new[] array of the exact size;
//   iconv    one iconv call into a new[] array of the worst-case size;
//   alloc    only the new[] and delete[] of the library's array: the part of
//            every side's cost that no conversion can save, which weighs most
//            on cell-sized texts.
//
// Every iteration converts one text into a fresh array and releases it.
#include "compare_support.h"

#include "text/TextConversion.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cwchar>
#include <iconv.h>

namespace {

using compare::Check;

struct Text
{
    std::string name;
    std::wstring wide;
    std::string utf8;
};

std::vector<Text> g_texts;
iconv_t g_toWide;
iconv_t g_toUtf8;

std::wstring Repeat(const std::wstring& pattern, std::size_t characters)
{
    std::wstring out;
    while (out.size() < characters)
        out += pattern[out.size() % pattern.size()];
    return out;
}

// ---- UTF-8 -> wide ----

wchar_t* GlibcToWide(const char* text)
{
    std::mbstate_t state{};
    const char* source = text;
    const std::size_t length = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        return nullptr;
    wchar_t* out = new wchar_t[length + 1];
    source = text;
    state = std::mbstate_t{};
    std::mbsrtowcs(out, &source, length + 1, &state);
    return out;
}

wchar_t* IconvToWide(const std::string& text)
{
    wchar_t* out = new wchar_t[text.size() + 1];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = reinterpret_cast<char*>(out);
    std::size_t toLeft = text.size() * sizeof(wchar_t);
    if (iconv(g_toWide, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
        delete[] out;
        return nullptr;
    }
    *reinterpret_cast<wchar_t*>(to) = L'\0';
    return out;
}

// ---- wide -> UTF-8 ----

char* GlibcToUtf8(const wchar_t* text)
{
    std::mbstate_t state{};
    const wchar_t* source = text;
    const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1))
        return nullptr;
    char* out = new char[length + 1];
    source = text;
    state = std::mbstate_t{};
    std::wcsrtombs(out, &source, length + 1, &state);
    return out;
}

char* IconvToUtf8(const std::wstring& text)
{
    char* out = new char[text.size() * 4 + 1];
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(wchar_t);
    char* to = out;
    std::size_t toLeft = text.size() * 4;
    if (iconv(g_toUtf8, &in, &inLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) {
        delete[] out;
        return nullptr;
    }
    *to = '\0';
    return out;
}

void CheckSame(const Text& text)
{
    wchar_t* a = tavodb::CopyToWide(text.utf8.c_str());
    wchar_t* b = GlibcToWide(text.utf8.c_str());
    wchar_t* c = IconvToWide(text.utf8);
    Check(a != nullptr && text.wide == a, "CopyToWide gives another text");
    Check(b != nullptr && text.wide == b, "mbsrtowcs gives another text");
    Check(c != nullptr && text.wide == c, "iconv gives another wide text");
    delete[] a;
    delete[] b;
    delete[] c;
    char* x = tavodb::CopyToUTF8(text.wide.c_str());
    char* y = GlibcToUtf8(text.wide.c_str());
    char* z = IconvToUtf8(text.wide);
    Check(x != nullptr && text.utf8 == x, "CopyToUTF8 gives another text");
    Check(y != nullptr && text.utf8 == y, "wcsrtombs gives another text");
    Check(z != nullptr && text.utf8 == z, "iconv gives another UTF-8 text");
    delete[] x;
    delete[] y;
    delete[] z;
}

template <class Convert>
void Bench(benchmark::State& state, const Text* text, Convert convert)
{
    for (auto _ : state) {
        const compare::Counted counted;
        auto* out = convert(*text);
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->utf8.size()));
}

void Register(const Text& text)
{
    const Text* t = &text;
    const std::string toWide = "utf8->wide " + text.name + "/";
    compare::Add(toWide + "library", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return tavodb::CopyToWide(x.utf8.c_str()); });
    });
    compare::Add(toWide + "glibc", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return GlibcToWide(x.utf8.c_str()); });
    });
    compare::Add(toWide + "iconv", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return IconvToWide(x.utf8); });
    });
    compare::Add(toWide + "alloc", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return new wchar_t[x.wide.size() + 2]; });
    });
    const std::string toUtf8 = "wide->utf8 " + text.name + "/";
    compare::Add(toUtf8 + "library", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return tavodb::CopyToUTF8(x.wide.c_str()); });
    });
    compare::Add(toUtf8 + "glibc", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return GlibcToUtf8(x.wide.c_str()); });
    });
    compare::Add(toUtf8 + "iconv", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return IconvToUtf8(x.wide); });
    });
    compare::Add(toUtf8 + "alloc", [t](benchmark::State& s) {
        Bench(s, t, [](const Text& x) { return new char[x.utf8.size() + 1]; });
    });
}

} // namespace

int main(int argc, char** argv)
{
    compare::Options options;
    if (!compare::Initialize(argc, argv, 9, options))
        return 1;
    Check(std::setlocale(LC_ALL, "C.UTF-8") != nullptr, "the C.UTF-8 locale is missing");
    g_toWide = iconv_open("WCHAR_T", "UTF-8");
    g_toUtf8 = iconv_open("UTF-8", "WCHAR_T");
    Check(g_toWide != reinterpret_cast<iconv_t>(-1) && g_toUtf8 != reinterpret_cast<iconv_t>(-1),
          "iconv cannot convert between UTF-8 and WCHAR_T");

    const struct
    {
        const char* name;
        std::wstring pattern;
    } kinds[] = {
        {"ascii", L"The quick brown fox jumps over the lazy dog. "},
        {"latin", L"Gr\u00F6\u00DFe \u00C4pfel, caf\u00E9, na\u00EFve fa\u00E7ade, sm\u00F8rrebr\u00F8d; "},
        {"cjk", L"\u6570\u636E\u5E93\u8FDE\u63A5\u5DF2\u7ECF\u5EFA\u7ACB\uFF0C\u6B63\u5728\u8BFB\u53D6\u8868\u683C"
                L"\u4E2D\u7684\u884C\u3002"},
        {"emoji", L"\U0001F600\U0001F389\U0001F680\U0001F30D\U0001F44D\U0001F525\U0001F40D\U0001F9E9"},
    };
    g_texts.reserve(8);  // the benchmarks keep pointers into it
    for (const std::size_t characters : {std::size_t{16}, std::size_t{4096}}) {
        for (const auto& kind : kinds) {
            Text text;
            text.name = std::string(kind.name) + " " + std::to_string(characters);
            text.wide = Repeat(kind.pattern, characters);
            text.utf8 = compare::FloorUtf8String(text.wide);
            g_texts.push_back(std::move(text));
            CheckSame(g_texts.back());
            Register(g_texts.back());
        }
    }

    benchmark::SetDefaultTimeUnit(benchmark::kNanosecond);
    // ASCII text at least four times as fast as glibc's conversion.
    compare::CompareReporter reporter("library", {{"glibc", 0.25, "ascii"}, {"iconv", 0, ""}, {"alloc", 0, ""}}, "ns", 1e9);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    compare::Publish(reporter.Table("bench_conversion: the library's codec against glibc and iconv"), options.summaryOut);
    iconv_close(g_toWide);
    iconv_close(g_toUtf8);
    benchmark::Shutdown();
    return 0;
}
