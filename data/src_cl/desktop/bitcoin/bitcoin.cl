// Block-header hashing: every work item hashes one 80-byte block header with
// double SHA-256 and writes one word of the digest.
//
// The header is twenty 32-bit words taken as big-endian message words:
// words 0 to 11 are the twelve argument words, words 12 to 18 repeat
// arguments 0 to 6, and word 19 is the nonce, the work item's global id
// times nonceStride. The first 64 bytes do not depend on the nonce: their
// compression (the midstate) is the same for every work item, so a compiler
// can hoist it out of the work-item loop, and a header then costs two
// compressions: the last 16 bytes with the padding, and the second hash over
// the 32-byte digest.
//
// Arguments: w0 .. w11, the output (one word per work item), nonceStride,
// and outputWord, the index (0 to 7) of the digest word written.
//
// Everything is scalar and macro-expanded, with no function calls and no
// vector types, so that CPU implementations can vectorise across work items.

#define ROTR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))
#define CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define BIG_S0(x) (ROTR(x, 2) ^ ROTR(x, 13) ^ ROTR(x, 22))
#define BIG_S1(x) (ROTR(x, 6) ^ ROTR(x, 11) ^ ROTR(x, 25))
#define SMALL_S0(x) (ROTR(x, 7) ^ ROTR(x, 18) ^ ((x) >> 3))
#define SMALL_S1(x) (ROTR(x, 17) ^ ROTR(x, 19) ^ ((x) >> 10))

// One round; the eight working variables are renamed instead of moved.
#define ROUND(a, b, c, d, e, f, g, h, x, k)                                                                    \
    {                                                                                                          \
        const uint t1 = (h) + BIG_S1(e) + CH(e, f, g) + (k) + (x);                                             \
        (d) += t1;                                                                                             \
        (h) = t1 + BIG_S0(a) + MAJ(a, b, c);                                                                   \
    }

// Message word t (t >= 16) in a ring of sixteen: w[t] = s1(w[t-2]) + w[t-7] +
// s0(w[t-15]) + w[t-16], stored over w[t-16].
#define EXPAND(x0, x1, x9, x14) (x0 = SMALL_S1(x14) + (x9) + SMALL_S0(x1) + (x0))

// The 64 rounds over the working variables a .. h and the message words
// w0 .. w15 in scope.
#define SHA256_ROUNDS \
    ROUND(a, b, c, d, e, f, g, h, w0, 0x428a2f98u); \
    ROUND(h, a, b, c, d, e, f, g, w1, 0x71374491u); \
    ROUND(g, h, a, b, c, d, e, f, w2, 0xb5c0fbcfu); \
    ROUND(f, g, h, a, b, c, d, e, w3, 0xe9b5dba5u); \
    ROUND(e, f, g, h, a, b, c, d, w4, 0x3956c25bu); \
    ROUND(d, e, f, g, h, a, b, c, w5, 0x59f111f1u); \
    ROUND(c, d, e, f, g, h, a, b, w6, 0x923f82a4u); \
    ROUND(b, c, d, e, f, g, h, a, w7, 0xab1c5ed5u); \
    ROUND(a, b, c, d, e, f, g, h, w8, 0xd807aa98u); \
    ROUND(h, a, b, c, d, e, f, g, w9, 0x12835b01u); \
    ROUND(g, h, a, b, c, d, e, f, w10, 0x243185beu); \
    ROUND(f, g, h, a, b, c, d, e, w11, 0x550c7dc3u); \
    ROUND(e, f, g, h, a, b, c, d, w12, 0x72be5d74u); \
    ROUND(d, e, f, g, h, a, b, c, w13, 0x80deb1feu); \
    ROUND(c, d, e, f, g, h, a, b, w14, 0x9bdc06a7u); \
    ROUND(b, c, d, e, f, g, h, a, w15, 0xc19bf174u); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w0, w1, w9, w14), 0xe49b69c1u); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w1, w2, w10, w15), 0xefbe4786u); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w2, w3, w11, w0), 0x0fc19dc6u); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w3, w4, w12, w1), 0x240ca1ccu); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w4, w5, w13, w2), 0x2de92c6fu); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w5, w6, w14, w3), 0x4a7484aau); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w6, w7, w15, w4), 0x5cb0a9dcu); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w7, w8, w0, w5), 0x76f988dau); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w8, w9, w1, w6), 0x983e5152u); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w9, w10, w2, w7), 0xa831c66du); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w10, w11, w3, w8), 0xb00327c8u); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w11, w12, w4, w9), 0xbf597fc7u); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w12, w13, w5, w10), 0xc6e00bf3u); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w13, w14, w6, w11), 0xd5a79147u); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w14, w15, w7, w12), 0x06ca6351u); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w15, w0, w8, w13), 0x14292967u); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w0, w1, w9, w14), 0x27b70a85u); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w1, w2, w10, w15), 0x2e1b2138u); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w2, w3, w11, w0), 0x4d2c6dfcu); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w3, w4, w12, w1), 0x53380d13u); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w4, w5, w13, w2), 0x650a7354u); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w5, w6, w14, w3), 0x766a0abbu); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w6, w7, w15, w4), 0x81c2c92eu); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w7, w8, w0, w5), 0x92722c85u); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w8, w9, w1, w6), 0xa2bfe8a1u); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w9, w10, w2, w7), 0xa81a664bu); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w10, w11, w3, w8), 0xc24b8b70u); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w11, w12, w4, w9), 0xc76c51a3u); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w12, w13, w5, w10), 0xd192e819u); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w13, w14, w6, w11), 0xd6990624u); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w14, w15, w7, w12), 0xf40e3585u); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w15, w0, w8, w13), 0x106aa070u); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w0, w1, w9, w14), 0x19a4c116u); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w1, w2, w10, w15), 0x1e376c08u); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w2, w3, w11, w0), 0x2748774cu); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w3, w4, w12, w1), 0x34b0bcb5u); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w4, w5, w13, w2), 0x391c0cb3u); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w5, w6, w14, w3), 0x4ed8aa4au); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w6, w7, w15, w4), 0x5b9cca4fu); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w7, w8, w0, w5), 0x682e6ff3u); \
    ROUND(a, b, c, d, e, f, g, h, EXPAND(w8, w9, w1, w6), 0x748f82eeu); \
    ROUND(h, a, b, c, d, e, f, g, EXPAND(w9, w10, w2, w7), 0x78a5636fu); \
    ROUND(g, h, a, b, c, d, e, f, EXPAND(w10, w11, w3, w8), 0x84c87814u); \
    ROUND(f, g, h, a, b, c, d, e, EXPAND(w11, w12, w4, w9), 0x8cc70208u); \
    ROUND(e, f, g, h, a, b, c, d, EXPAND(w12, w13, w5, w10), 0x90befffau); \
    ROUND(d, e, f, g, h, a, b, c, EXPAND(w13, w14, w6, w11), 0xa4506cebu); \
    ROUND(c, d, e, f, g, h, a, b, EXPAND(w14, w15, w7, w12), 0xbef9a3f7u); \
    ROUND(b, c, d, e, f, g, h, a, EXPAND(w15, w0, w8, w13), 0xc67178f2u);

// One compression of the message words w0 .. w15 in scope into the state
// s0 .. s7.
#define SHA256_COMPRESS(s0, s1, s2, s3, s4, s5, s6, s7)                                                        \
    {                                                                                                          \
        uint a = s0, b = s1, c = s2, d = s3, e = s4, f = s5, g = s6, h = s7;                                   \
        SHA256_ROUNDS                                                                                          \
        s0 += a;                                                                                               \
        s1 += b;                                                                                               \
        s2 += c;                                                                                               \
        s3 += d;                                                                                               \
        s4 += e;                                                                                               \
        s5 += f;                                                                                               \
        s6 += g;                                                                                               \
        s7 += h;                                                                                               \
    }

#define SHA256_INIT(s0, s1, s2, s3, s4, s5, s6, s7)                                                            \
    {                                                                                                          \
        s0 = 0x6a09e667u;                                                                                      \
        s1 = 0xbb67ae85u;                                                                                      \
        s2 = 0x3c6ef372u;                                                                                      \
        s3 = 0xa54ff53au;                                                                                      \
        s4 = 0x510e527fu;                                                                                      \
        s5 = 0x9b05688cu;                                                                                      \
        s6 = 0x1f83d9abu;                                                                                      \
        s7 = 0x5be0cd19u;                                                                                      \
    }

__kernel void opencl_process(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                             int a10, int a11, __global uint* output, int nonceStride, int outputWord)
{
    uint w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15;

    // Midstate: the first 64 bytes of the header.
    uint m0, m1, m2, m3, m4, m5, m6, m7;
    SHA256_INIT(m0, m1, m2, m3, m4, m5, m6, m7);
    w0 = (uint)a0;
    w1 = (uint)a1;
    w2 = (uint)a2;
    w3 = (uint)a3;
    w4 = (uint)a4;
    w5 = (uint)a5;
    w6 = (uint)a6;
    w7 = (uint)a7;
    w8 = (uint)a8;
    w9 = (uint)a9;
    w10 = (uint)a10;
    w11 = (uint)a11;
    w12 = (uint)a0;
    w13 = (uint)a1;
    w14 = (uint)a2;
    w15 = (uint)a3;
    SHA256_COMPRESS(m0, m1, m2, m3, m4, m5, m6, m7);

    // The last 16 bytes with the nonce and the padding of an 80-byte
    // (640-bit) message.
    const uint gid = (uint)get_global_id(0);
    w0 = (uint)a4;
    w1 = (uint)a5;
    w2 = (uint)a6;
    w3 = gid * (uint)nonceStride;
    w4 = 0x80000000u;
    w5 = w6 = w7 = w8 = w9 = w10 = w11 = w12 = w13 = w14 = 0u;
    w15 = 640u;
    SHA256_COMPRESS(m0, m1, m2, m3, m4, m5, m6, m7);

    // The second hash over the 32-byte (256-bit) digest.
    uint h0, h1, h2, h3, h4, h5, h6, h7;
    SHA256_INIT(h0, h1, h2, h3, h4, h5, h6, h7);
    w0 = m0;
    w1 = m1;
    w2 = m2;
    w3 = m3;
    w4 = m4;
    w5 = m5;
    w6 = m6;
    w7 = m7;
    w8 = 0x80000000u;
    w9 = w10 = w11 = w12 = w13 = w14 = 0u;
    w15 = 256u;
    SHA256_COMPRESS(h0, h1, h2, h3, h4, h5, h6, h7);

    // The chosen word by masks, without branches.
    const int k = outputWord & 7;
    output[gid] = (h0 & (0u - (uint)(k == 0))) | (h1 & (0u - (uint)(k == 1))) | (h2 & (0u - (uint)(k == 2))) |
                  (h3 & (0u - (uint)(k == 3))) | (h4 & (0u - (uint)(k == 4))) | (h5 & (0u - (uint)(k == 5))) |
                  (h6 & (0u - (uint)(k == 6))) | (h7 & (0u - (uint)(k == 7)));
}
