// Turns the measured runs into the benchmark table (Markdown), the data of the
// bar chart (for gnuplot) and the verdicts on the speed and memory goals.
//
//   bench_table --results RESULTS.tsv --markdown OUT.md --plot OUT.dat
//               [--machine TEXT] [--corpus-bytes N] [--check NAME=PASS|FAIL]...
//               --row LABEL:FILES:TOOL:TARGET... [--batch IMAGES:JOBS]
//
// A row's LABEL names a line of RESULTS.tsv (written by bench_measure); FILES is
// the number of files the run walked. --batch: zrvobatch over IMAGES images was
// measured as zrvobatch/j1 and zrvobatch/jJOBS.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Measured {
    double median = 0, fastest = 0, slowest = 0;
    long peakKb = 0;
    double bytesRead = 0;
    int runs = 0;
};

double Middle(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Row {
    std::string label, tool, target;
    double files = 0;
};

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep))
        parts.push_back(part);
    return parts;
}

std::string Format(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string resultsPath, markdownPath, plotPath, machine;
    double corpusBytes = 0;
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::string>> checks;
    double batchImages = 0, batchJobs = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view a = argv[i];
        std::string v = argv[i + 1];
        if (a == "--results")
            resultsPath = v;
        else if (a == "--markdown")
            markdownPath = v;
        else if (a == "--plot")
            plotPath = v;
        else if (a == "--machine")
            machine = v;
        else if (a == "--corpus-bytes")
            corpusBytes = std::atof(v.c_str());
        else if (a == "--check") {
            auto eq = v.find('=');
            checks.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
        } else if (a == "--batch") {
            auto p = Split(v, ':');
            if (p.size() == 2) {
                batchImages = std::atof(p[0].c_str());
                batchJobs = std::atof(p[1].c_str());
            }
        } else if (a == "--row") {
            auto p = Split(v, ':');
            if (p.size() != 4) {
                std::fprintf(stderr, "bench_table: bad row %s\n", v.c_str());
                return 2;
            }
            rows.push_back({p[0], p[2], p[3], std::atof(p[1].c_str())});
        }
    }
    std::map<std::string, Measured> measured;
    std::map<std::string, std::vector<Measured>> lines;
    std::ifstream in(resultsPath);
    for (std::string line; std::getline(in, line);) {
        auto f = Split(line, '\t');
        if (f.size() < 7)
            continue;
        Measured m;
        m.runs = std::atoi(f[1].c_str());
        m.median = std::atof(f[2].c_str());
        m.fastest = std::atof(f[3].c_str());
        m.slowest = std::atof(f[4].c_str());
        m.peakKb = std::atol(f[5].c_str());
        m.bytesRead = std::atof(f[6].c_str());
        lines[f[0]].push_back(m);
    }
    // A label measured in turns has a line for each turn: the median of their medians.
    for (auto& [label, all] : lines) {
        Measured m;
        std::vector<double> medians, reads;
        m.fastest = all.front().fastest;
        m.slowest = all.front().slowest;
        for (const auto& one : all) {
            m.runs += one.runs;
            medians.push_back(one.median);
            reads.push_back(one.bytesRead);
            m.fastest = std::min(m.fastest, one.fastest);
            m.slowest = std::max(m.slowest, one.slowest);
            m.peakKb = std::max(m.peakKb, one.peakKb);
        }
        m.median = Middle(medians);
        m.bytesRead = Middle(reads);
        measured[label] = m;
    }
    auto perFile = [&](const std::string& label, double files) -> double {
        auto it = measured.find(label);
        return it == measured.end() || files <= 0 ? NAN : it->second.median / files;
    };
    double filesOf = 0;
    std::map<std::string, double> files;
    for (const auto& r : rows) {
        files[r.label] = r.files;
        filesOf = std::max(filesOf, r.files);
    }
    auto cost = [&](const std::string& label) { return perFile(label, files[label]); };
    // Two tools measured run for run, one right after the other: the median of the
    // ratios of their times, so that a slow moment of the machine, which both of a
    // pair share, does not move it. Otherwise the ratio of the medians.
    auto timeRatio = [&](const std::string& a, const std::string& b) -> double {
        auto ia = lines.find(a), ib = lines.find(b);
        if (ia == lines.end() || ib == lines.end())
            return NAN;
        if (ia->second.size() != ib->second.size() || ia->second.size() < 3)
            return measured[a].median / measured[b].median;
        std::vector<double> ratios;
        for (size_t i = 0; i < ia->second.size(); ++i)
            ratios.push_back(ia->second[i].median / ib->second[i].median);
        return Middle(ratios);
    };
    auto ratio = [&](const std::string& a, const std::string& b) -> double {
        return files[a] <= 0 || files[b] <= 0 ? NAN : timeRatio(a, b) * files[b] / files[a];
    };

    std::ostringstream md;
    if (!machine.empty())
        md << "Machine: " << machine << "\n\n";
    md << "| Tool | Drive | Files | Median time (s) | Files/s | Corpus MB/s | KB read per file | "
          "Peak memory (MiB) | × host-call floor | × zrvoscan |\n";
    md << "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    std::ofstream plot(plotPath);
    for (const auto& r : rows) {
        auto it = measured.find(r.label);
        if (it == measured.end())
            continue;
        const Measured& m = it->second;
        // Peers run on the folder; zrvoscan's own rows compare with themselves.
        std::string ours =
            r.target.find("image") != std::string::npos ? "zrvoscan/image" : "zrvoscan/folder";
        md << "| " << r.tool << " | " << r.target << " | " << static_cast<long>(r.files) << " | "
           << Format("%.3f", m.median) << " | " << Format("%.0f", r.files / m.median) << " | "
           << (corpusBytes > 0 && r.files == filesOf ? Format("%.1f", corpusBytes / m.median / 1e6)
                                                     : std::string("–"))
           << " | " << Format("%.1f", m.bytesRead / r.files / 1024) << " | "
           << Format("%.1f", m.peakKb / 1024.0) << " | "
           << Format("%.2f", ratio(r.label, "host-floor/folder")) << " | "
           << (std::isnan(cost(ours)) ? std::string("–") : Format("%.2f", ratio(r.label, ours)))
           << " |\n";
        if (plot)
            plot << '"' << r.tool << "\\n"
                 << r.target << "\" " << Format("%.1f", r.files / m.median) << "\n";
    }

    // The goals: each a ratio of per-file costs against its limit.
    struct Goal {
        std::string text;
        double value;
        double limit;
        bool atMost;  // value <= limit passes (else value >= limit)
    };
    double start = measured.count("zrvoscan/empty") ? measured["zrvoscan/empty"].median : 0;
    double smallNet =
        (measured.count("zrvoscan/small") ? measured["zrvoscan/small"].median : NAN) - start;
    double largeNet =
        (measured.count("zrvoscan/large") ? measured["zrvoscan/large"].median : NAN) - start;
    double peak = 0;
    for (const char* l : {"zrvoscan/folder", "zrvoscan/image"})
        if (measured.count(l))
            peak = std::max(peak, measured[l].peakKb / 1024.0);
    // The folder goals stand against the find floor: the host calls plus the stat and
    // the attribute read that every DOS find record of a host folder needs.
    std::vector<Goal> goals = {
        {"zrvoscan per file on the folder, × find floor",
         ratio("zrvoscan/folder", "host-floor-find/folder"), 1.3, true},
        {"zrvoscan per file on the image, × platform floor on the image",
         ratio("zrvoscan/image", "platform-floor/image"), 1.5, true},
        {"platform floor per file on the folder, × find floor",
         ratio("platform-floor/folder", "host-floor-find/folder"), 1.2, true},
        {"clamscan per file, × zrvoscan (folder)", ratio("clamscan/folder", "zrvoscan/folder"), 5.0,
         false},
        {"yara per file, × zrvoscan (folder)", ratio("yara/folder", "zrvoscan/folder"), 5.0, false},
        {"zrvo (headless) per file on the folder, × zrvoscan",
         ratio("zrvo/folder", "zrvoscan/folder"), 1.3, true},
        {"zrvo (headless) per file on the image, × zrvoscan", ratio("zrvo/image", "zrvoscan/image"),
         1.3, true},
        {"zrvoscan peak memory (MiB)", peak > 0 ? peak : NAN, 16.0, true},
        {"zrvoscan per file, 480 KB files × 2 KB files (start-up taken off)", largeNet / smallNet,
         1.2, true},
    };
    // zrvobatch: the speed-up of N workers over one, against 0.7 x N.
    const std::string batchMany = "zrvobatch/j" + std::to_string(static_cast<int>(batchJobs));
    double batchOne = NAN, batchN = NAN;
    if (batchImages > 0) {
        if (measured.count("zrvobatch/j1"))
            batchOne = measured["zrvobatch/j1"].median;
        if (measured.count(batchMany))
            batchN = measured[batchMany].median;
        goals.push_back({"zrvobatch over " + Format("%.0f", batchImages) +
                             " images, speed-up of -j " + Format("%.0f", batchJobs) + " over -j 1",
                         timeRatio("zrvobatch/j1", batchMany), 0.7 * batchJobs, false});
    }
    md << "\n| Goal | Measured | Limit | Met |\n|---|---:|---:|---|\n";
    bool allMet = true;
    for (const auto& g : goals) {
        bool known = !std::isnan(g.value) && !std::isinf(g.value);
        bool met = known && (g.atMost ? g.value <= g.limit : g.value >= g.limit);
        allMet = allMet && met;
        md << "| " << g.text << " | " << (known ? Format("%.2f", g.value) : "not measured") << " | "
           << (g.atMost ? "≤ " : "≥ ") << Format("%.1f", g.limit) << " | "
           << (known ? (met ? "yes" : "**no**") : "–") << " |\n";
    }
    for (const auto& [name, verdict] : checks) {
        allMet = allMet && verdict == "PASS";
        md << "| " << name << " | " << verdict << " | | " << (verdict == "PASS" ? "yes" : "**no**")
           << " |\n";
    }
    // Not a goal: the folder rows against the plain host calls of an entry-point
    // scan, which leave out the stat and attribute read of a DOS find.
    if (!std::isnan(cost("host-floor/folder"))) {
        md << "\n| Reference (not a goal; host-call floor: open, two reads and close a file, "
              "no stat or attribute read) | Measured |\n|---|---:|\n";
        md << "| find floor per file, × host-call floor | "
           << Format("%.2f", ratio("host-floor-find/folder", "host-floor/folder")) << " |\n";
        md << "| platform floor per file on the folder, × host-call floor | "
           << Format("%.2f", ratio("platform-floor/folder", "host-floor/folder")) << " |\n";
        md << "| zrvoscan per file on the folder, × host-call floor | "
           << Format("%.2f", ratio("zrvoscan/folder", "host-floor/folder")) << " |\n";
    }
    // Not a goal either: the find floor with the two checks a folder drive that
    // keeps to its folder makes of every file it opens (beneath the root, no link
    // followed; a regular file), which the find floor leaves out.
    if (!std::isnan(cost("host-floor-confined/folder"))) {
        md << "\n| Reference (not a goal; confined find floor: the find floor opening each file "
              "beneath the folder with no link followed and seeing it is a regular file) | "
              "Measured |\n|---|---:|\n";
        md << "| confined find floor per file, × find floor | "
           << Format("%.2f", ratio("host-floor-confined/folder", "host-floor-find/folder"))
           << " |\n";
        md << "| platform floor per file on the folder, × confined find floor | "
           << Format("%.2f", ratio("platform-floor/folder", "host-floor-confined/folder"))
           << " |\n";
        md << "| zrvoscan per file on the folder, × confined find floor | "
           << Format("%.2f", ratio("zrvoscan/folder", "host-floor-confined/folder")) << " |\n";
    }
    if (batchImages > 0) {
        md << "\n| zrvobatch, " << Format("%.0f", batchImages)
           << " floppy images of 80 files, -A | Median time (s) | Images/s | Speed-up |\n"
              "|---|---:|---:|---:|\n";
        md << "| -j 1 | " << Format("%.3f", batchOne) << " | "
           << Format("%.0f", batchImages / batchOne) << " | 1.00 |\n";
        md << "| -j " << Format("%.0f", batchJobs) << " | " << Format("%.3f", batchN) << " | "
           << Format("%.0f", batchImages / batchN) << " | "
           << Format("%.2f", timeRatio("zrvobatch/j1", batchMany)) << " |\n";
    }
    md << "\nCorpus MB/s: the size of the whole corpus over the time (for the full-corpus "
          "rows). KB read per file: what the tool's read() calls returned (its own program "
          "and pattern files included); clamscan and yara map files into memory, which this "
          "does not count.\n";
    std::ofstream out(markdownPath);
    out << md.str();
    std::fputs(md.str().c_str(), stdout);
    return allMet ? 0 : 1;
}
