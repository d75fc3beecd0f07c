#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace vrel_update {

// True when the path belongs to the packaged runtime the embedded policy allows.
bool authorizedRuntimePath(const QString& path);

namespace runtime_policy_detail {

extern const char* const VREL_RUNTIME_POLICY_JSON;

struct Policy {
    QList<QString> libraryBases;
    QList<QString> licenseNames;
    QSet<QString> exactPaths;
};

Policy parsePolicy();
QList<QString> stringArray(const QJsonObject& object, const char* name);
bool safeComponent(QStringView text, qsizetype maximum);
bool contains(const QList<QString>& sorted, QStringView text);
bool licensePath(QStringView path, const QList<QString>& licenseNames);
void requirePolicy(bool condition);

}  // namespace runtime_policy_detail
}  // namespace vrel_update
