// Publishes a release of a product for the updater, as static files:
//
//   veloran-publish --installer FILE --sku SKU --type TYPE --version VERSION
//                   --base-url URL --output DIR
//                   [--name NAME] [--product-page URL] [--release-notes FILE]
//
// writes DIR/api/resources/TYPE/SKU/mac/latest, the answer the updater asks for, with the
// installer's size and MD5 and its download URL BASE-URL/<installer's file name>. Serve DIR
// and the installer with any static web server (README: "Publishing a release").
// Exit status 0 when the answer was written, 1 when the release was refused or could not
// be written, 2 on a usage error.
#include "ReleasePublisher.h"

#include <iostream>
#include <map>
#include <string>

namespace
{

int usage()
{
    std::cerr << "usage: veloran-publish --installer FILE --sku SKU --type TYPE --version VERSION\n"
                 "                       --base-url URL --output DIR\n"
                 "                       [--name NAME] [--product-page URL] [--release-notes FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using Veloran::Publish::Release;
    using Veloran::Publish::ReleasePublisher;

    Release release;
    std::string output;
    const std::map<std::string, std::string*> options{
        {"--installer", &release.installer},   {"--sku", &release.sku},
        {"--type", &release.type},             {"--version", &release.version},
        {"--base-url", &release.baseUrl},      {"--output", &output},
        {"--name", &release.name},             {"--product-page", &release.productPage},
        {"--release-notes", &release.releaseNotes},
    };
    for (int i = 1; i < argc; ++i)
    {
        const auto option = options.find(argv[i]);
        if (option == options.end() || i + 1 >= argc)
            return usage();
        *option->second = argv[++i];
    }
    if (release.installer.empty() || release.sku.empty() || release.type.empty() || release.version.empty()
        || release.baseUrl.empty() || output.empty())
    {
        return usage();
    }

    std::string error;
    const auto published = ReleasePublisher::publish(release, output, error);
    if (!published)
    {
        std::cerr << "veloran-publish: " << error << "\n";
        return 1;
    }
    std::cout << "wrote " << published->answerFile << "\n"
              << "installer: " << published->size << " bytes, MD5 " << published->checksum << "\n"
              << "serve it at " << published->permalink << "\n";
    return 0;
}
