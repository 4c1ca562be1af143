// An XMP packet of simple properties and language alternatives.
#include "xmp_packet.h"

#include <cstdio>

namespace host {
namespace {

// Builds the packet as one string, from properties the caller lists in the order they should
// appear. This opening stops inside the rdf:Description start tag, so that EncodeXmpPacket can add
// namespace declarations and simple properties as attributes, and only then close the tag. Values
// pass through Escaped; prefixes, URIs and property names go in as given and must already be valid
// XML.
constexpr const char* kPacketBegin =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"";
constexpr const char* kDescriptionEnd = "  </rdf:Description>\n";
constexpr const char* kPacketEnd =
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";
constexpr int kPaddingLines = 20;  // of 100 blanks each, then 27 more: 2048 bytes
constexpr int kPaddingTail = 27;

// The text as XML character data; in an attribute also without quotes.
std::string Escaped(const std::string& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // character below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (byte < 0x20) {
            // The longest reference, "&#x1F;", takes 7 bytes with its end. A line feed in an
            // attribute goes out as "&#xA;", as a parser would read a bare one back as a blank.
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#x%X;", byte);
            out += ref;
        } else
            out += c;
    }
    return out;
}

// The namespaces in the order of their first property.
std::vector<const XmpNamespace*> SpacesOf(const std::vector<XmpProperty>& properties) {
    std::vector<const XmpNamespace*> spaces;
    for (const XmpProperty& p : properties) {
        bool known = false;
        // Namespaces are compared by address, not by prefix or URI, so properties of one namespace
        // must point to the same XmpNamespace object, and none may leave space null.
        for (const XmpNamespace* s : spaces) known = known || s == p.space;
        if (!known)
            spaces.push_back(p.space);
    }
    return spaces;
}

// The properties of `space` that are (or are not) alternatives, in order.
std::vector<const XmpProperty*> Select(const std::vector<XmpProperty>& properties,
                                       const XmpNamespace* space, bool alternative) {
    // The pointers lead into the caller's vector and hold only while it is unchanged.
    std::vector<const XmpProperty*> chosen;
    for (const XmpProperty& p : properties)
        if (p.space == space && p.alternative == alternative)
            chosen.push_back(&p);
    return chosen;
}

std::string QualifiedName(const XmpProperty& p) {
    return std::string(p.space->prefix) + ":" + p.name;
}

std::string Alternative(const XmpProperty& p) {
    const std::string name = QualifiedName(p);
    return "   <" + name +
           ">\n"
           "    <rdf:Alt>\n"
           "     <rdf:li xml:lang=\"x-default\">" +
           Escaped(p.value, false) +
           "</rdf:li>\n"
           "    </rdf:Alt>\n"
           "   </" +
           name + ">\n";
}

std::string Padding() {
    std::string padding;
    // With line feeds counted, 20 x 101 + 28 = 2048 bytes.
    for (int i = 0; i < kPaddingLines; ++i) padding += std::string(100, ' ') + "\n";
    return padding + std::string(kPaddingTail, ' ') + "\n";
}

}  // namespace

std::string EncodeXmpPacket(const std::vector<XmpProperty>& properties) {
    const std::vector<const XmpNamespace*> spaces = SpacesOf(properties);
    std::string packet = kPacketBegin;
    // Namespaces used only by alternatives are declared here too, since those elements lie inside
    // this one.
    for (const XmpNamespace* s : spaces)
        packet += std::string("\n    xmlns:") + s->prefix + "=\"" + s->uri + "\"";
    for (const XmpNamespace* s : spaces)
        for (const XmpProperty* p : Select(properties, s, false))
            packet += "\n   " + QualifiedName(*p) + "=\"" + Escaped(p->value, true) + "\"";
    std::string elements;
    for (const XmpNamespace* s : spaces)
        for (const XmpProperty* p : Select(properties, s, true)) elements += Alternative(*p);
    // Without alternatives the open tag closes itself; otherwise it ends with ">" and needs
    // kDescriptionEnd after the elements.
    if (elements.empty())
        packet += "/>\n";
    else
        packet += ">\n" + elements + kDescriptionEnd;
    // The padding lies after the XML but before the end marker, whose "w" tells editors that the
    // packet may be rewritten in place.
    return packet + kPacketEnd + Padding() + "<?xpacket end=\"w\"?>";
}

}  // namespace host
