/*
 * Keeps an animation track as a binary tree over time: leaves hold the keys, and inner nodes hold
 * the time that divides them. PrepareKeyData derives each key's duration and end value from the
 * next key, Build copies the prepared array into a tree, and Evaluate descends to one leaf and
 * blends its two values. Load and Save pass the tree through a File in the depth-first layout
 * shared by ParseNode and SerializeKeyTree.
 */
#include <rhx/rhx_keytree.h>

#include "base/rhx_bytes.h"
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>

#include <cmath>
#include <cstring>

namespace RHX {

// A node owns its key and both children, so deleting the root frees the whole tree.
_key_node::~_key_node()
{
    delete key;
    delete left;
    delete right;
}

const _key_node* _key_node::FindLeaf(const _key_node* node, float t)
{
    while (node->left) {
        // A time equal to the split goes right, because the split is the time of the right half's
        // first key.
        node = t >= node->split ? node->right : node->left;
    }
    return node;
}

// With base 10, time 13 and a key at 2 lasting 4, tt is 3 and f is (3 - 2) * 0.25 = 0.25, so a
// quarter of the end value is blended in. A scalar key sets only out.x.
float _key_node::Evaluate(Vector4D& out, const _key_node* root, float time, float& base, bool loop)
{
    float tt = time - base;
    const _key_data& k = *FindLeaf(root, tt)->key;
    // Times before the first key are held at its start, so f does not go negative.
    if (tt < k.time)
        tt = k.time;
    const float f = (tt - k.time) * k.inverseDuration;
    const float g = 1.0f - f;
    switch (k.kind) {
    case KEY_CONSTANT:
        out = k.start;
        break;
    case KEY_END:
        out = k.start;
        if (loop) {
            // Restarts the track at the current time; -1 tells the caller so, while out holds the
            // last key's value.
            base = time;
            return -1.0f;
        }
        break;
    case KEY_SCALAR:
        out.x = k.start.x * g + k.end.x * f;
        break;
    case KEY_VECTOR:
    case KEY_VECTOR_CONTROL:
        out.x = k.start.x * g + k.end.x * f;
        out.y = k.start.y * g + k.end.y * f;
        out.z = k.start.z * g + k.end.z * f;
        break;
    case KEY_QUATERNION:
        SlerpKeyValues(k.start, k.end, f, out);
        break;
    default:
        break;
    }
    return f;
}

void SlerpKeyValues(const Vector4D& a, const Vector4D& b, float f, Vector4D& out)
{
    const Quaternion q = Quaternion::Slerp(Quaternion(a), Quaternion(b), f);
    out = Vector4D(q.x, q.y, q.z, q.w);
}

// The keys must be sorted with strictly rising times, since the inverse of each gap is taken.
// Times 0, 2 and 5 give durations 2, 3 and 0.
void PrepareKeyData(std::vector<_key_data>& keys)
{
    if (keys.empty())
        return;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        _key_data& k = keys[i];
        const _key_data& next = keys[i + 1];
        k.duration = next.time - k.time;
        k.inverseDuration = 1.0f / k.duration;
        k.end = next.start;
        k.control2 = next.control2;
    }
    _key_data& last = keys.back();
    last.duration = 0.0f;
    last.inverseDuration = 0.0f;
    last.kind = KEY_END;
}

// Halves the range until one key is left: five keys split into 2 and 3. It needs at least one key,
// and a tree already in slot is overwritten, not freed.
void _key_node::Build(_key_node*& slot, const _key_data* keys, int first, int count)
{
    if (slot)
        EngineLog("WARNING! Animation node not null. Possible memory leak or uninitialized pointer!");
    _key_node* node = new _key_node;
    slot = node;
    if (count <= 1) {
        node->key = new _key_data(keys[first]);
        return;
    }
    const int c = count / 2;
    node->split = keys[first + c].time;
    Build(node->left, keys, first, c);
    Build(node->right, keys, first + c, count - c);
}

namespace {

bool TakeVector(ByteReader& in, Vector4D& v)
{
    return in.Float(v.x) && in.Float(v.y) && in.Float(v.z) && in.Float(v.w);
}

std::unique_ptr<_key_node> ParseNode(ByteReader& in, int depth, std::string& error)
{
    // Each level of the data costs one recursion, so the limit keeps damaged input from exhausting
    // the stack.
    if (depth > kMaxKeyTreeDepth) {
        error = "key tree nested deeper than " + std::to_string(kMaxKeyTreeDepth) + " levels";
        return nullptr;
    }
    auto node = std::make_unique<_key_node>();
    unsigned char leaf = 0;
    if (!in.Float(node->split) || !in.Take(&leaf, 1)) {
        error = "key tree ends inside a node at byte " + std::to_string(in.Position());
        return nullptr;
    }
    if (leaf != 0) {
        auto key = std::make_unique<_key_data>();
        // The order is that of the file, with control2 before control1. A leaf takes 5 + 56 = 61
        // bytes.
        if (!TakeVector(in, key->start) || !in.Take(&key->kind, 4) || !in.Float(key->inverseDuration) ||
            !TakeVector(in, key->end) || !in.Float(key->control2) || !in.Float(key->control1) ||
            !in.Float(key->time) || !in.Float(key->duration)) {
            error = "key tree ends inside a key at byte " + std::to_string(in.Position());
            return nullptr;
        }
        node->key = key.release();
        return node;
    }
    std::unique_ptr<_key_node> left = ParseNode(in, depth + 1, error);
    if (!left)
        return nullptr;
    node->left = left.release();
    std::unique_ptr<_key_node> right = ParseNode(in, depth + 1, error);
    if (!right)
        return nullptr;
    node->right = right.release();
    return node;
}

void PutBytes(std::vector<unsigned char>& out, const void* p, std::size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

void PutVector(std::vector<unsigned char>& out, const Vector4D& v)
{
    PutBytes(out, &v.x, 4);
    PutBytes(out, &v.y, 4);
    PutBytes(out, &v.z, 4);
    PutBytes(out, &v.w, 4);
}

} // namespace

std::unique_ptr<_key_node> ParseKeyTree(const unsigned char* data, std::size_t size, std::size_t& used,
                                        std::string& error)
{
    ByteReader in(data, size);
    std::unique_ptr<_key_node> root = ParseNode(in, 1, error);
    // Tells the caller where the data behind the tree begins; 0 after a failure.
    used = root ? in.Position() : 0;
    return root;
}

// Must write the fields in the order ParseNode reads them. The split is written for leaves too,
// since the reader expects it in every node.
void SerializeKeyTree(const _key_node* node, std::vector<unsigned char>& out)
{
    PutBytes(out, &node->split, 4);
    const unsigned char leaf = node->left ? 0 : 1;
    PutBytes(out, &leaf, 1);
    if (!leaf) {
        SerializeKeyTree(node->left, out);
        SerializeKeyTree(node->right, out);
        return;
    }
    const _key_data& k = *node->key;
    PutVector(out, k.start);
    PutBytes(out, &k.kind, 4);
    PutBytes(out, &k.inverseDuration, 4);
    PutVector(out, k.end);
    PutBytes(out, &k.control2, 4);
    PutBytes(out, &k.control1, 4);
    PutBytes(out, &k.time, 4);
    PutBytes(out, &k.duration, 4);
}

bool _key_node::Load(_key_node*& slot, File& file)
{
    // A nonzero result ends the load early with true, so true does not prove that slot was filled.
    if (g_pOS && g_pOS->PollEvents(0.0f) != 0)
        return true;
    if (slot)
        EngineLog("WARNING! Animation node not null. Possible memory leak or uninitialized pointer!");
    slot = nullptr;

    const std::int32_t position = file.Tell();
    const std::int32_t length = file.Length();
    // The tree's size is known only after parsing, so everything up to the end of the file is
    // read.
    std::vector<unsigned char> bytes(length > position ? static_cast<std::size_t>(length - position) : 0);
    const std::size_t got = bytes.empty() ? 0 : file.Read(bytes.data(), 1, bytes.size());
    std::size_t used = 0;
    std::string error;
    std::unique_ptr<_key_node> tree = ParseKeyTree(bytes.data(), got, used, error);
    if (!tree) {
        EngineLog("Animation track %s is damaged: %s", file.GetName().c_str(), error.c_str());
        return false;
    }
    // Steps back to just behind the tree: from position 100 with 61 bytes used, to 161. If all was
    // used the position is right already, and an in-memory Seek would refuse the end.
    if (used < got)
        file.Seek(position + static_cast<std::int32_t>(used), 0);
    slot = tree.release();
    return true;
}

// The root must not be null, since SerializeKeyTree reads it at once.
void _key_node::Save(const _key_node* root, File& file)
{
    std::vector<unsigned char> bytes;
    SerializeKeyTree(root, bytes);
    file.Write(bytes.data(), 1, bytes.size());
}

} // namespace RHX
