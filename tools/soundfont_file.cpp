/*
 * Reads a SoundFont file into presets, instruments and samples and writes such a structure back as
 * bytes. Parsing splits the RIFF container into chunks, checks the fixed-size record tables
 * against each other and then resolves their indexes into zones, samples first, then instruments,
 * then presets. Serializing goes the other way: it rebuilds the tables and their running indexes
 * from the zones, so edits to zones need no index upkeep. Malformed input ends in a
 * FormatException, while a structure that cannot be written ends in an ArgumentError.
 */
#include "soundfont_file.h"

#include "core/foundation/errors.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <string>

namespace reelvane::tools {

namespace {

[[noreturn]] void fail(const std::string& what) { throw FormatException("SoundFont: " + what); }

// A view of one chunk by position. The data stays in the file's byte array, so a Chunk is of use
// only together with the array it was read from.
struct Chunk {
    QByteArray id;
    qsizetype offset = 0;  ///< of the data
    qsizetype size = 0;
};

/// The chunks between `begin` and `end`. Some writers leave odd chunks unpadded, so a pad
/// byte is skipped only when it is there (chunk ids never start with a zero byte).
std::vector<Chunk> readChunks(const QByteArray& bytes, qsizetype begin, qsizetype end) {
    std::vector<Chunk> chunks;
    qsizetype offset = begin;
    while (offset < end) {
        // A header takes eight bytes, a four-letter id and a little-endian size, so fewer left
        // over cannot be a chunk.
        if (end - offset < 8) fail("truncated chunk header at " + std::to_string(offset));
        Chunk chunk;
        chunk.id = bytes.mid(offset, 4);
        chunk.offset = offset + 8;
        chunk.size = qFromLittleEndian<quint32>(bytes.constData() + offset + 4);
        // The size is compared with the room left instead of being added to the offset first, so a
        // huge declared size is caught before it is used.
        if (chunk.size > end - chunk.offset)
            fail("chunk " + chunk.id.toStdString() + " overruns its list");
        offset = chunk.offset + chunk.size;
        // A 5-byte chunk whose data starts at 20 ends at 25. If byte 25 is zero, the next header
        // is read from 26; otherwise it is read from 25.
        if ((chunk.size & 1) != 0 && offset < end && bytes.at(offset) == '\0') ++offset;
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Checks that the chunk at `position` is a LIST of the wanted type, so the lists must come in a
// fixed order. The size test ensures that the four type bytes are there; the list's own chunks
// start right after them, which is why callers add 4 to its offset.
const Chunk& listOf(const std::vector<Chunk>& chunks, const QByteArray& bytes, const char* type,
                    std::size_t position) {
    if (position >= chunks.size() || chunks[position].id != "LIST" || chunks[position].size < 4 ||
        bytes.mid(chunks[position].offset, 4) != type)
        fail(std::string("expected the ") + type + " list");
    return chunks[position];
}

// Steps through little-endian fields without any bounds check. Callers first get a whole number of
// records from recordCount and then read no more than that many. It points into `bytes`, which
// must outlive it.
class Reader {
public:
    Reader(const QByteArray& bytes, const Chunk& chunk) : p_(bytes.constData() + chunk.offset) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(*p_++); }
    std::uint16_t u16() {
        const auto value = qFromLittleEndian<quint16>(p_);
        p_ += 2;
        return value;
    }
    std::uint32_t u32() {
        const auto value = qFromLittleEndian<quint32>(p_);
        p_ += 4;
        return value;
    }
    // Names fill exactly 20 bytes, and the pointer moves past all of them wherever the text ends.
    // The name is cut at its first zero byte; one that uses all 20 bytes has no zero and is kept
    // whole.
    QByteArray name() {
        const QByteArray raw(p_, 20);
        p_ += 20;
        const qsizetype zero = raw.indexOf('\0');
        return zero < 0 ? raw : raw.left(zero);
    }

private:
    const char* p_;
};

// The count includes the closing record that ends each of these tables, so it is at least 1 and an
// empty chunk is refused. A 92-byte shdr chunk at 46 bytes a record gives 2: one real sample and
// the closing record.
std::size_t recordCount(const Chunk& chunk, qsizetype recordSize, const char* id) {
    if (chunk.id != id)
        fail(std::string("expected the ") + id + " chunk, found " + chunk.id.toStdString());
    if (chunk.size % recordSize != 0 || chunk.size < recordSize)
        fail(std::string(id) + " chunk size " + std::to_string(chunk.size) +
             " is not a whole number of records");
    return static_cast<std::size_t>(chunk.size / recordSize);
}

// Where a zone's generators and modulators start. They end where the next bag's start, so the
// closing bag is needed to bound the last zone.
struct Bag {
    std::uint16_t generator;
    std::uint16_t modulator;
};

std::vector<Bag> readBags(const QByteArray& bytes, const Chunk& chunk, const char* id,
                          std::size_t generators, std::size_t modulators) {
    const std::size_t count = recordCount(chunk, 4, id);
    Reader in(bytes, chunk);
    std::vector<Bag> bags(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Braced initializers are evaluated from left to right, so the generator index is read
        // before the modulator index, as stored. Plain function arguments would not promise that
        // order.
        bags[i] = {in.u16(), in.u16()};
        // An index must name an existing record, even in the closing bag. Since that bag's index
        // is the exclusive end of the last zone, the final generator and modulator records never
        // end up in a zone.
        if (bags[i].generator >= generators || bags[i].modulator >= modulators)
            fail(std::string(id) + " record " + std::to_string(i) + " points past its lists");
        // Starts that never decrease keep the ranges readZones copies from being reversed. Equal
        // starts are fine and give an empty list.
        if (i > 0 && (bags[i].generator < bags[i - 1].generator ||
                      bags[i].modulator < bags[i - 1].modulator))
            fail(std::string(id) + " record " + std::to_string(i) + " goes backwards");
    }
    return bags;
}

// Keeps the closing record in the result, because readBags needs the full count to check its
// indexes.
std::vector<SoundfontGenerator> readGenerators(const QByteArray& bytes, const Chunk& chunk,
                                               const char* id) {
    const std::size_t count = recordCount(chunk, 4, id);
    Reader in(bytes, chunk);
    std::vector<SoundfontGenerator> generators(count);
    for (auto& generator : generators) generator = {in.u16(), in.u16()};
    return generators;
}

std::vector<SoundfontModulator> readModulators(const QByteArray& bytes, const Chunk& chunk,
                                               const char* id) {
    const std::size_t count = recordCount(chunk, 10, id);
    Reader in(bytes, chunk);
    std::vector<SoundfontModulator> modulators(count);
    for (auto& modulator : modulators) {
        modulator.source = in.u16();
        modulator.destination = in.u16();
        // The amount is signed, so the bits of the unsigned word are reinterpreted: 0xFFFF becomes
        // -1.
        modulator.amount = static_cast<std::int16_t>(in.u16());
        modulator.amountSource = in.u16();
        modulator.transform = in.u16();
    }
    return modulators;
}

/// The zones of bags [first, last), checking each index generator against `targets`.
std::vector<SoundfontZone> readZones(const std::vector<Bag>& bags, std::size_t first,
                                     std::size_t last,
                                     const std::vector<SoundfontGenerator>& generators,
                                     const std::vector<SoundfontModulator>& modulators,
                                     std::uint16_t indexOp, std::size_t targets,
                                     const std::string& owner) {
    // Zone b takes the records from bag b up to bag b + 1, so `last` itself must be a valid bag,
    // which both callers check first. With generator starts 0, 3 and 5, the first zone gets
    // records 0 to 2 and the second 3 and 4.
    std::vector<SoundfontZone> zones;
    for (std::size_t b = first; b < last; ++b) {
        SoundfontZone zone;
        zone.generators.assign(generators.begin() + bags[b].generator,
                               generators.begin() + bags[b + 1].generator);
        zone.modulators.assign(modulators.begin() + bags[b].modulator,
                               modulators.begin() + bags[b + 1].modulator);
        // The index generator names the instrument or sample that the zone plays. A zone without
        // one is the global zone and is accepted only in first place; any index present must lie
        // below `targets`.
        const auto index = zone.generator(indexOp);
        if (index && *index >= targets)
            fail(owner + " zone " + std::to_string(b - first) + " names a missing " +
                 (indexOp == sfgen::instrument ? "instrument " : "sample ") +
                 std::to_string(*index));
        if (!index && b != first) fail(owner + " has a global zone that is not its first");
        zones.push_back(std::move(zone));
    }
    return zones;
}

// The counterpart of Reader: it appends little-endian fields to a growing buffer.
class Writer {
public:
    void u8(std::uint8_t value) { out_.append(static_cast<char>(value)); }
    void u16(std::uint16_t value) {
        char raw[2];
        qToLittleEndian<quint16>(value, raw);
        out_.append(raw, 2);
    }
    void u32(std::uint32_t value) {
        char raw[4];
        qToLittleEndian<quint32>(value, raw);
        out_.append(raw, 4);
    }
    void name(const QByteArray& name) {
        // A name that is too long is refused, not shortened; shorter ones are filled up with zeros
        // to keep the record size fixed.
        if (name.size() > 20)
            throw ArgumentError("SoundFont name above 20 bytes: " + name.toStdString());
        out_.append(name);
        out_.append(QByteArray(20 - name.size(), '\0'));
    }
    void bytes(const QByteArray& bytes) { out_.append(bytes); }
    const QByteArray& result() const { return out_; }

private:
    QByteArray out_;
};

// The size field leaves out the pad byte: 5 bytes of data are written with size 5 but take 8 + 5 +
// 1 = 14 bytes. Padding keeps the next chunk at an even offset, and readChunks skips the zero
// again.
QByteArray chunk(const QByteArray& id, const QByteArray& data) {
    Writer out;
    out.bytes(id);
    out.u32(static_cast<std::uint32_t>(data.size()));
    out.bytes(data);
    if (data.size() % 2 != 0) out.u8(0);
    return out.result();
}

// The type letters belong to the list's data, so they count towards its size.
QByteArray list(const char* type, const QByteArray& chunks) {
    return chunk("LIST", QByteArray(type) + chunks);
}

/// Range generators first, the index generator last, everything else in between in order.
std::vector<SoundfontGenerator> ordered(const std::vector<SoundfontGenerator>& generators) {
    auto rank = [](std::uint16_t op) {
        if (op == sfgen::keyRange) return 0;
        if (op == sfgen::velRange) return 1;
        if (op == sfgen::instrument || op == sfgen::sampleId) return 3;
        return 2;
    };
    // Sorts a copy, so the zone being written keeps its own order. The sort is stable, which
    // leaves generators of equal rank in the order they were given.
    std::vector<SoundfontGenerator> result = generators;
    std::stable_sort(result.begin(), result.end(),
                     [&](const auto& a, const auto& b) { return rank(a.op) < rank(b.op); });
    return result;
}

/// pbag/pgen/pmod or ibag/igen/imod of a list of zone lists.
struct ZoneTables {
    // The three tables grow side by side. The counters hold how many records each one has so far,
    // which is also the index the next zone will start at.
    Writer bags, generators, modulators;
    std::uint16_t generatorCount = 0, modulatorCount = 0, bagCount = 0;

    void add(const std::vector<SoundfontZone>& zones, std::uint16_t indexOp, std::size_t targets) {
        for (const SoundfontZone& zone : zones) {
            // Checked before anything of the zone is written. Stopping short of 0xFFFF keeps the
            // 16-bit counters from wrapping and leaves a valid index for the closing record.
            if (zone.generators.size() + generatorCount >= 0xFFFF ||
                zone.modulators.size() + modulatorCount >= 0xFFFF || bagCount + 1 >= 0xFFFF)
                throw ArgumentError("SoundFont zone tables above 65535 records");
            // The counts are written before the zone's own records are added, so they are the
            // indexes where those records begin.
            bags.u16(generatorCount);
            bags.u16(modulatorCount);
            ++bagCount;
            for (const SoundfontGenerator& generator : ordered(zone.generators)) {
                if (generator.op == indexOp && generator.amount >= targets)
                    throw ArgumentError("SoundFont zone names a missing index " +
                                        std::to_string(generator.amount));
                generators.u16(generator.op);
                generators.u16(generator.amount);
                ++generatorCount;
            }
            for (const SoundfontModulator& modulator : zone.modulators) {
                modulators.u16(modulator.source);
                modulators.u16(modulator.destination);
                modulators.u16(static_cast<std::uint16_t>(modulator.amount));
                modulators.u16(modulator.amountSource);
                modulators.u16(modulator.transform);
                ++modulatorCount;
            }
        }
    }
    // Call once, after the last add(). The closing bag marks the end of the last zone, and the
    // zero generator and modulator give its indexes a record to point at, as readBags demands.
    // After zones of 3 and 2 generators the generator starts read 0, 3, 5.
    void finish() {
        bags.u16(generatorCount);
        bags.u16(modulatorCount);
        generators.u32(0);
        modulators.bytes(QByteArray(10, '\0'));
    }
};

}  // namespace

// Returns the amount of the first match, so a repeated operator later in the list has no effect
// here.
std::optional<std::uint16_t> SoundfontZone::generator(std::uint16_t op) const {
    for (const SoundfontGenerator& generator : generators)
        if (generator.op == op) return generator.amount;
    return std::nullopt;
}

// Changes the first generator with this operator or appends a new one. Appending after an index
// generator does no harm, because serialize() puts them in order.
void SoundfontZone::setGenerator(std::uint16_t op, std::uint16_t amount) {
    for (SoundfontGenerator& generator : generators)
        if (generator.op == op) {
            generator.amount = amount;
            return;
        }
    generators.push_back({op, amount});
}

// Removes every generator with this operator, where setGenerator changes only the first.
void SoundfontZone::removeGenerator(std::uint16_t op) {
    std::erase_if(generators, [op](const SoundfontGenerator& g) { return g.op == op; });
}

// The low byte is the lower bound and the high byte the upper: 0x7F3C gives 60 to 127. A zone
// without the generator covers the full range of 0 to 127. The bounds are returned as stored,
// without a check of their order.
std::pair<int, int> SoundfontZone::range(std::uint16_t op) const {
    const auto value = generator(op);
    if (!value) return {0, 127};
    return {*value & 0xFF, (*value >> 8) & 0xFF};
}

// The tables are read in the order of their dependencies and not as they lie in the file: each
// zone's index is checked against the list it names, so samples come before instruments and
// instruments before presets. Any failed check throws, so a caller gets a complete file or none.
SoundfontFile SoundfontFile::parse(const QByteArray& bytes) {
    if (bytes.size() < 12 || bytes.left(4) != "RIFF" || bytes.mid(8, 4) != "sfbk")
        fail("not a RIFF sfbk file");
    // The RIFF size counts what follows its own field, including the four letters "sfbk", hence
    // the least value of 4 and the 8 subtracted from the file size. Bytes after the declared end
    // are ignored.
    const qsizetype declared = qFromLittleEndian<quint32>(bytes.constData() + 4);
    if (declared < 4 || declared > bytes.size() - 8) fail("RIFF size overruns the file");
    const std::vector<Chunk> lists = readChunks(bytes, 12, 8 + declared);
    const Chunk& infoList = listOf(lists, bytes, "INFO", 0);
    const Chunk& sdtaList = listOf(lists, bytes, "sdta", 1);
    const Chunk& pdtaList = listOf(lists, bytes, "pdta", 2);

    SoundfontFile file;
    for (const Chunk& c : readChunks(bytes, infoList.offset + 4, infoList.offset + infoList.size))
        file.info.push_back({c.id, bytes.mid(c.offset, c.size)});
    // The version has to be the first entry with exactly four bytes, because its leading 16 bits
    // are read below without another check.
    if (file.info.empty() || file.info.front().id != "ifil" || file.info.front().bytes.size() != 4)
        fail("INFO does not start with a version (ifil)");
    // Both chunks may be missing, which leaves their arrays empty; any other id is refused.
    for (const Chunk& c : readChunks(bytes, sdtaList.offset + 4, sdtaList.offset + sdtaList.size)) {
        if (c.id == "smpl")
            file.sampleData = bytes.mid(c.offset, c.size);
        else if (c.id == "sm24")
            file.sample24 = bytes.mid(c.offset, c.size);
        else
            fail("unknown sdta chunk " + c.id.toStdString());
    }

    const std::vector<Chunk> p =
        readChunks(bytes, pdtaList.offset + 4, pdtaList.offset + pdtaList.size);
    // The nine chunks are taken by position, and recordCount confirms the id of each. Generators
    // and modulators are read ahead of their bags, which need both counts for their checks.
    if (p.size() != 9) fail("pdta must hold nine chunks");
    const auto pgen = readGenerators(bytes, p[3], "pgen");
    const auto pmod = readModulators(bytes, p[2], "pmod");
    const auto pbag = readBags(bytes, p[1], "pbag", pgen.size(), pmod.size());
    const auto igen = readGenerators(bytes, p[7], "igen");
    const auto imod = readModulators(bytes, p[6], "imod");
    const auto ibag = readBags(bytes, p[5], "ibag", igen.size(), imod.size());

    const std::size_t sampleCount = recordCount(p[8], 46, "shdr");
    // The first half of the version entry is the major number; compressed samples are accepted
    // from 3 on.
    const bool compressedFile =
        qFromLittleEndian<quint16>(file.info.front().bytes.constData()) >= 3;
    Reader shdr(bytes, p[8]);
    // Stops one short of the count, because the last record only closes the table.
    for (std::size_t i = 0; i + 1 < sampleCount; ++i) {
        SoundfontSample s;
        s.name = shdr.name();
        s.start = shdr.u32();
        s.end = shdr.u32();
        s.loopStart = shdr.u32();
        s.loopEnd = shdr.u32();
        s.sampleRate = shdr.u32();
        s.originalPitch = shdr.u8();
        s.pitchCorrection = static_cast<std::int8_t>(shdr.u8());
        s.sampleLink = shdr.u16();
        s.sampleType = shdr.u16();
        // The top bit marks a sample held in a device's ROM. Its positions do not refer to this
        // file's data, so the checks are skipped.
        if ((s.sampleType & 0x8000) == 0) {
            if (s.isCompressed() && !compressedFile)
                fail("compressed sample " + s.name.toStdString() + " in a version 2 file");
            // Compressed samples are located by byte, plain ones by 16-bit sample point. With 1000
            // bytes of data, a compressed sample may end at 1000 but a plain one at 500 at most.
            const std::uint64_t limit =
                s.isCompressed() ? static_cast<std::uint64_t>(file.sampleData.size())
                                 : static_cast<std::uint64_t>(file.sampleData.size() / 2);
            if (s.start > s.end || s.end > limit)
                fail("sample " + s.name.toStdString() + " lies outside the sample data");
            // These bits mark right, left and linked samples, which name a partner. The closing
            // record is no valid partner: with 4 records, links 0 to 2 are accepted.
            if ((s.sampleType & 0x0E) != 0 && std::size_t{s.sampleLink} + 1 >= sampleCount)
                fail("sample " + s.name.toStdString() + " links to a missing sample");
        }
        file.samples.push_back(std::move(s));
    }

    const std::size_t instrumentCount = recordCount(p[4], 22, "inst");
    Reader inst(bytes, p[4]);
    std::vector<std::pair<QByteArray, std::uint16_t>> instRecords(instrumentCount);
    for (auto& record : instRecords) record = {inst.name(), inst.u16()};
    for (std::size_t i = 0; i + 1 < instrumentCount; ++i) {
        const auto first = instRecords[i].second, last = instRecords[i + 1].second;
        // An instrument's zones end where the next record's begin, so `last` must name an existing
        // bag: with 5 bags it can be 4 at most. Equal indexes give an instrument without zones.
        if (first > last || std::size_t{last} + 1 > ibag.size())
            fail("instrument " + std::to_string(i) + " has bad bag indexes");
        file.instruments.push_back(
            {instRecords[i].first,
             readZones(ibag, first, last, igen, imod, sfgen::sampleId, file.samples.size(),
                       "instrument " + instRecords[i].first.toStdString())});
    }

    const std::size_t presetCount = recordCount(p[0], 38, "phdr");
    Reader phdr(bytes, p[0]);
    // Holds the first bag index beside the preset, since it is needed only to find the zones and
    // is worked out afresh on writing.
    struct PresetRecord {
        SoundfontPreset preset;
        std::uint16_t bag;
    };
    std::vector<PresetRecord> presetRecords(presetCount);
    for (auto& record : presetRecords) {
        record.preset.name = phdr.name();
        record.preset.program = phdr.u16();
        record.preset.bank = phdr.u16();
        record.bag = phdr.u16();
        record.preset.library = phdr.u32();
        record.preset.genre = phdr.u32();
        record.preset.morphology = phdr.u32();
    }
    for (std::size_t i = 0; i + 1 < presetCount; ++i) {
        const auto first = presetRecords[i].bag, last = presetRecords[i + 1].bag;
        if (first > last || std::size_t{last} + 1 > pbag.size())
            fail("preset " + std::to_string(i) + " has bad bag indexes");
        // Moving the preset out is fine here: the next round reads only the bag index of its own
        // record and the one after it.
        SoundfontPreset preset = std::move(presetRecords[i].preset);
        preset.zones = readZones(pbag, first, last, pgen, pmod, sfgen::instrument,
                                 file.instruments.size(), "preset " + preset.name.toStdString());
        file.presets.push_back(std::move(preset));
    }
    return file;
}

// Writes info entries in their stored order, so the version must still come first if parse() is to
// accept the result. Nothing in the object changes; indexes and closing records are produced along
// the way.
QByteArray SoundfontFile::serialize() const {
    QByteArray infoChunks;
    for (const SoundfontInfoChunk& c : info) infoChunks += chunk(c.id, c.bytes);
    QByteArray sdta = chunk("smpl", sampleData);
    // The extra sample bytes are optional, and an empty array writes no chunk at all, matching how
    // parse() treats a missing one.
    if (!sample24.isEmpty()) sdta += chunk("sm24", sample24);

    Writer phdr, inst, shdr;
    ZoneTables presetTables, instrumentTables;
    for (const SoundfontPreset& preset : presets) {
        phdr.name(preset.name);
        phdr.u16(preset.program);
        phdr.u16(preset.bank);
        // Taken before add(), so it is the index of this preset's first bag. The same order
        // applies to instruments below.
        phdr.u16(presetTables.bagCount);
        phdr.u32(preset.library);
        phdr.u32(preset.genre);
        phdr.u32(preset.morphology);
        presetTables.add(preset.zones, sfgen::instrument, instruments.size());
    }
    // The closing record: its bag index ends the last preset, and the other fields are zero. It
    // takes 20 + 2 + 2 + 2 + 12 = 38 bytes, like any other phdr record.
    phdr.name("EOP");
    phdr.u16(0);
    phdr.u16(0);
    phdr.u16(presetTables.bagCount);
    phdr.bytes(QByteArray(12, '\0'));
    presetTables.finish();
    for (const SoundfontInstrument& instrument : instruments) {
        inst.name(instrument.name);
        inst.u16(instrumentTables.bagCount);
        instrumentTables.add(instrument.zones, sfgen::sampleId, samples.size());
    }
    inst.name("EOI");
    inst.u16(instrumentTables.bagCount);
    instrumentTables.finish();
    for (const SoundfontSample& s : samples) {
        // A partner index is checked here against the samples in memory, so removing or reordering
        // samples means updating the links as well.
        if ((s.sampleType & 0x0E) != 0 && s.sampleLink >= samples.size())
            throw ArgumentError("SoundFont sample links to a missing sample");
        shdr.name(s.name);
        shdr.u32(s.start);
        shdr.u32(s.end);
        shdr.u32(s.loopStart);
        shdr.u32(s.loopEnd);
        shdr.u32(s.sampleRate);
        shdr.u8(s.originalPitch);
        shdr.u8(static_cast<std::uint8_t>(s.pitchCorrection));
        shdr.u16(s.sampleLink);
        shdr.u16(s.sampleType);
    }
    shdr.name("EOS");
    // 20 bytes of name and 26 zeros make the 46 bytes of a sample record.
    shdr.bytes(QByteArray(26, '\0'));

    // The order is fixed, since parse() takes these nine chunks by position.
    const QByteArray pdta =
        chunk("phdr", phdr.result()) + chunk("pbag", presetTables.bags.result()) +
        chunk("pmod", presetTables.modulators.result()) +
        chunk("pgen", presetTables.generators.result()) + chunk("inst", inst.result()) +
        chunk("ibag", instrumentTables.bags.result()) +
        chunk("imod", instrumentTables.modulators.result()) +
        chunk("igen", instrumentTables.generators.result()) + chunk("shdr", shdr.result());
    const QByteArray body = list("INFO", infoChunks) + list("sdta", sdta) + list("pdta", pdta);
    return chunk("RIFF", QByteArray("sfbk") + body);
}

// Returns the first match or null. The pointer leads into `presets`, so adding or removing presets
// can invalidate it.
const SoundfontPreset* SoundfontFile::findPreset(int bank, int program) const {
    for (const SoundfontPreset& preset : presets)
        if (preset.bank == bank && preset.program == program) return &preset;
    return nullptr;
}

}  // namespace reelvane::tools
