// The signed-in account's details: the user record and the helpers the
// sign-in side and the avatar read them with. The folder's one face.
export * from './profile';
