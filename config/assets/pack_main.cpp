// zorbel_asset_packer <front-end folder> <out.cpp> <out.bin>: the asset table of the embedded front end.
#include <fstream>
#include <iostream>

#include "config/assets/pack.hpp"

// Exit code 2 means the arguments were wrong and 1 means the packing or writing failed; in either
// case nothing is renamed into place.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zorbel_asset_packer <front-end folder> <out.cpp> <out.bin>\n";
        return 2;
    }
    try {
        namespace fs = std::filesystem;
        auto files = zorbel::config::assets::read_folder(argv[1]);
        // An empty folder is treated as a failure rather than producing an empty table.
        if (files.empty()) throw std::runtime_error(std::string("no files under ") + argv[1]);
        auto table = zorbel::config::assets::pack(files);
        // The path is made absolute because the generated source names it and reads the streams
        // from it at build time, so it must not depend on the compiler's working directory.
        fs::path bin = fs::absolute(argv[3]);
        auto blob = table.blob();
        // Write to temporary names first so that an interrupted run leaves no half table behind.
        {
            std::ofstream out(bin.string() + ".tmp", std::ios::binary);
            out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
            if (!out) throw std::runtime_error("cannot write " + bin.string());
        }
        {
            std::ofstream out(std::string(argv[2]) + ".tmp", std::ios::binary);
            out << table.source(bin);
            if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
        // The blob is moved into place before the source, so the source never names a blob that is
        // not yet there.
        fs::rename(bin.string() + ".tmp", bin);
        fs::rename(std::string(argv[2]) + ".tmp", argv[2]);
        std::size_t raw = 0;
        for (const auto& file : files) raw += file.bytes.size();
        // The number of streams can be smaller than the number of files, because identical files
        // share one stream.
        std::cout << "zorbel_asset_packer: " << files.size() << " files, " << raw << " bytes; " << table.streams.size()
                  << " brotli streams, " << blob.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "zorbel_asset_packer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
