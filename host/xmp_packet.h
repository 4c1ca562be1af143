// xmp_packet.h - an XMP packet of simple properties and language
// alternatives, in the compact RDF form: one rdf:Description that
// declares the namespaces in the order of their first property, simple
// properties as its attributes (grouped by namespace), then each
// alternative as an element with its x-default item. The packet is
// padded with 2 KB of blanks so that an editor can grow it in place.
#ifndef QVHOST_XMP_PACKET_H
#define QVHOST_XMP_PACKET_H

#include <string>
#include <vector>

namespace host {

struct XmpNamespace {
    const char* prefix;
    const char* uri;
};

inline constexpr XmpNamespace kXmpDublinCore = {"dc", "http://purl.org/dc/elements/1.1/"};
inline constexpr XmpNamespace kXmpBasic = {"xmp", "http://ns.adobe.com/xap/1.0/"};
inline constexpr XmpNamespace kXmpExif = {"exif", "http://ns.adobe.com/exif/1.0/"};

struct XmpProperty {
    const XmpNamespace* space = nullptr;
    std::string name;
    std::string value;         // UTF-8
    bool alternative = false;  // a language alternative (dc:description, dc:rights)
};

std::string EncodeXmpPacket(const std::vector<XmpProperty>& properties);

}  // namespace host

#endif
