#include "app/JsonReports.h"

#include "app/JsonWriter.h"
#include "app/Listing.h"
#include "app/ScanTotal.h"
#include "platform/Text.h"

namespace zuz {

std::string jsonReport(const std::vector<ScanResult>& results, const JsonReportParts& parts) {
    JsonWriter json;
    json.beginObject();
    json.key("report");
    json.value(parts.report);

    json.key("caches");
    json.beginArray();
    for (const ScanResult& result : results) {
        json.beginObject();
        json.key("name");
        json.value(result.target.name());
        json.key("key");
        json.value(result.target.shortKey());
        json.key("files");
        json.value(static_cast<uint64_t>(result.files()));
        json.key("bytes");
        json.value(result.bytes());
        json.key("partial");
        json.value(result.limited);
        if (parts.candidates) {
            const std::string root = rootPath(parts.home, result.target).value_or("");
            LocalIsoTimes times;
            json.key("candidates");
            json.beginArray();
            for (const CacheCandidate& candidate : result.candidates) {
                json.beginObject();
                json.key("path");
                json.value(platform::percentEncoded(root + "/" + pathBelowRoot(candidate)));
                json.key("bytes");
                json.value(candidate.bytes);
                json.key("modified");
                std::string modified;
                times.append(modified, candidate.stamp.modifiedSeconds);
                json.value(modified);
                json.endObject();
            }
            json.endArray();
        }
        json.endObject();
    }
    json.endArray();

    const CacheTotal total = scanTotal(results).value_or(CacheTotal{});
    json.key("total");
    json.beginObject();
    json.key("bytes");
    json.value(total.bytes);
    json.key("partial");
    json.value(total.partial);
    json.endObject();

    json.key("freeSpace");
    if (parts.freeSpace)
        json.value(*parts.freeSpace);
    else
        json.null();

    if (parts.health) {
        json.key("health");
        json.beginArray();
        for (const HealthCheck& row : *parts.health) {
            json.beginObject();
            json.key("name");
            json.value(row.name);
            json.key("status");
            json.value(statusText(row.status));
            json.key("detail");
            json.value(platform::oneLine(row.detail));
            json.endObject();
        }
        json.endArray();
    }
    json.endObject();
    return json.text();
}

} // namespace zuz
